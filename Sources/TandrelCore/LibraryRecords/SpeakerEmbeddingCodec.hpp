#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text form of voice embeddings in the library: the components as little-endian IEEE 754
// binary32 values laid end to end, in standard padded base64 without line breaks. No header and no
// dimension check: readers that need a dimension compare the decoded count themselves.
namespace tandrel::SpeakerEmbeddingCodec {

std::string encode(const std::vector<float>& embedding);
// Absent when the text is not strict padded base64 or its bytes are not a multiple of 4. The empty
// text is the empty embedding.
std::optional<std::vector<float>> decode(std::string_view text);

}  // namespace tandrel::SpeakerEmbeddingCodec
