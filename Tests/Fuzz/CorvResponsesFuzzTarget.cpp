// The knowledge-base sidecar's answers, as its client decodes them. The first byte picks the
// answer type; a body that does not fit its type is CorvDecodingFailure and nothing else, and a
// decoded JSON value writes back to JSON that decodes to the same value.
#include <cstdint>
#include <vector>

#include "CorvKit/CorvChangeModels.hpp"
#include "CorvKit/CorvJSONCoding.hpp"
#include "CorvKit/CorvJSONValue.hpp"
#include "CorvKit/CorvObjectModels.hpp"
#include "CorvKit/CorvSearchModels.hpp"
#include "CorvKit/CorvSpaceModels.hpp"
#include "CorvKit/CorvTypeModels.hpp"
#include "Fuzz/Support/FuzzInput.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    if (size == 0) {
        return 0;
    }
    const std::string_view body = fuzz::textOf(data + 1, size - 1);
    fuzz::refusingOnlyWith<CorvDecodingFailure>([&] {
        switch (data[0] % 10) {
            case 0: corvDecodeBody<CorvQueryResponse>(body); break;
            case 1: corvDecodeBody<CorvObjectCreateResponse>(body); break;
            case 2: corvDecodeBody<CorvModifyResult>(body); break;
            case 3: corvDecodeBody<CorvSpaceListResponse>(body); break;
            case 4: corvDecodeBody<CorvSearchResponse>(body); break;
            case 5: corvDecodeBody<CorvTypesListResponse>(body); break;
            case 6: corvDecodeBody<CorvTypeCreateResponse>(body); break;
            case 7: corvDecodeBody<CorvPropertiesListResponse>(body); break;
            case 8: corvDecodeBody<std::vector<CorvChangeBatch>>(body); break;
            default: {
                const CorvJSONValue value = corvDecodeBody<CorvJSONValue>(body);
                fuzz::require(corvDecodeBody<CorvJSONValue>(corvJSONText(value.toJSON())) == value,
                              "a JSON value writes back to itself");
            }
        }
    });
    return 0;
}
