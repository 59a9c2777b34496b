#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Concurrency/Error.hpp"

// The one header over ONNX Runtime. The runtime is a shared library loaded at run time by path
// (the program ships it beside itself), so nothing links it; only the version this code was
// written against is accepted.
namespace tandrel::onnx {

inline constexpr std::string_view requiredRuntimeVersion = "1.26.0";

// Every failure of the bridge. The description names the file and what is wrong with it.
class ONNXRuntimeError : public Error {
public:
    enum class Code {
        libraryNotLoadable = 1,  // the file is missing or not a loadable ONNX Runtime library
        versionMismatch,         // the library is another version than requiredRuntimeVersion
        modelNotLoadable,        // the model file is missing or the runtime rejected it
        invalidInput,            // a tensor's name, shape or element type does not fit the model
        runFailed,               // the runtime failed while running the model
        cancelled,               // the stop token was set during the run
    };
    ONNXRuntimeError(Code code, std::string description);
    Code errorCode() const noexcept { return code_; }

private:
    Code code_;
};

// The runtime library the program ships, given the program's folder: beside the program, else in
// ../lib/tandrel of an installation; the first of the two when neither exists, so that the load
// error names the place expected.
std::filesystem::path installedRuntimeLibrary(const std::filesystem::path& programDirectory);

struct RuntimeHandleDeleter {
    void operator()(struct RuntimeHandle* handle) const noexcept;
};
struct SessionHandleDeleter {
    void operator()(struct SessionHandle* handle) const noexcept;
};

// A loaded runtime: the library and its environment. Sessions share it and keep it alive.
class Runtime {
public:
    // Loads the library at `libraryPath` and checks its version. Throws libraryNotLoadable or
    // versionMismatch (with both versions in the text).
    static std::shared_ptr<Runtime> load(const std::filesystem::path& libraryPath);

    // installedRuntimeLibrary() for the running program.
    static std::filesystem::path installedLibraryPath();

    const std::string& version() const noexcept;

    explicit Runtime(std::unique_ptr<RuntimeHandle, RuntimeHandleDeleter> handle);
    RuntimeHandle* handle() const noexcept { return handle_.get(); }

private:
    std::unique_ptr<RuntimeHandle, RuntimeHandleDeleter> handle_;
};

// A named tensor, in or out: row-major data of float or int64 elements. An empty shape is a scalar.
struct Tensor {
    std::string name;
    std::vector<std::int64_t> shape;
    std::variant<std::vector<float>, std::vector<std::int64_t>> data;

    const std::vector<float>& floats() const { return std::get<std::vector<float>>(data); }
    const std::vector<std::int64_t>& int64s() const { return std::get<std::vector<std::int64_t>>(data); }
};

struct SessionParams {
    int intraOpThreads = 1;  // model tests and the realtime paths run on one thread
    int interOpThreads = 1;
};

class Session {
public:
    static SessionParams defaultParams() { return {}; }

    // Opens the model file. Throws modelNotLoadable naming the file and the runtime's reason.
    static Session open(std::shared_ptr<Runtime> runtime, const std::filesystem::path& modelPath,
                        const SessionParams& params = defaultParams());

    const std::vector<std::string>& inputNames() const noexcept;
    const std::vector<std::string>& outputNames() const noexcept;
    // The declared shape of the input at `index`, with -1 for each dimension the model leaves open.
    // Throws modelNotLoadable when the input is not a tensor.
    std::vector<std::int64_t> inputShape(std::size_t index) const;

    // Runs the model on `inputs` and returns the outputs named in `outputs`, in that order (all
    // outputs when empty). Setting `stop` ends the run with a `cancelled` error.
    std::vector<Tensor> run(const std::vector<Tensor>& inputs, const std::vector<std::string>& outputs = {},
                            std::stop_token stop = {});

    explicit Session(std::unique_ptr<SessionHandle, SessionHandleDeleter> handle);

private:
    std::unique_ptr<SessionHandle, SessionHandleDeleter> handle_;
};

}  // namespace tandrel::onnx
