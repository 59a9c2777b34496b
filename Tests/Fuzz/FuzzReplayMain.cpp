// The test build's driver of a fuzz target: every file under the folders (or the files) named on
// the command line, in name order, through the target once. A rule the target checks aborts on the
// file, which was named before it ran; an exception that escapes names the file and fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> replayedFiles(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int index = 1; index < argc; ++index) {
        const std::filesystem::path named(argv[index]);
        if (std::filesystem::is_directory(named)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(named)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        } else {
            files.push_back(named);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::filesystem::path> files = replayedFiles(argc, argv);
    if (files.empty()) {
        std::cerr << "no corpus input to replay: name the corpus folder of the target\n";
        return 2;
    }
    for (const std::filesystem::path& file : files) {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            std::cerr << "cannot read corpus input " << file << "\n";
            return 2;
        }
        const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        std::cerr << "replaying " << file.filename().string() << "\n";
        try {
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        } catch (const std::exception& failure) {
            std::cerr << "corpus input " << file << " escaped with an exception: " << failure.what() << "\n";
            return 1;
        }
    }
    std::cout << "replayed " << files.size() << " corpus inputs\n";
    return 0;
}
