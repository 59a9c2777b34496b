#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Splits a transcript at line boundaries into pieces small enough for one clean-up request.
// Pure; safe on any thread.
namespace tandrel::TranscriptCleanupChunker {

// Consecutive lines joined while the chunk stays within `maxChunkLength` characters; a longer line
// is never cut. Joining the chunks with line feeds gives back `text` exactly. Lines end at line
// feeds, so a carriage return before one stays at the end of its line and counts as a character.
std::vector<std::string> chunks(std::string_view text, std::int64_t maxChunkLength);

}  // namespace tandrel::TranscriptCleanupChunker
