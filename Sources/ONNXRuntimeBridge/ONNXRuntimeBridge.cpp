#include "ONNXRuntimeBridge/ONNXRuntimeBridge.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <numeric>
#include <system_error>

#include "Platform/Files/Files.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "onnxruntime_c_api.h"

namespace tandrel::onnx {

namespace {

// The API table of 1.26: the headers are newer, and the table only grows, so asking for 26 gives
// every entry this file calls.
constexpr uint32_t runtimeApiVersion = 26;

[[noreturn]] void fail(ONNXRuntimeError::Code code, std::string description) {
    throw ONNXRuntimeError(code, std::move(description));
}

// Runtime log lines are free text (they can name files): only their severity reaches the log.
void logFromRuntime(void*, OrtLoggingLevel severity, const char*, const char*, const char*, const char*) {
    if (severity >= ORT_LOGGING_LEVEL_ERROR) {
        Log::app().publicError("onnxruntime_error");
    } else if (severity == ORT_LOGGING_LEVEL_WARNING) {
        Log::app().publicNotice("onnxruntime_warning");
    }
}

}  // namespace

ONNXRuntimeError::ONNXRuntimeError(Code code, std::string description)
    : Error("ONNXRuntimeBridge", static_cast<std::int64_t>(code), std::move(description)), code_(code) {}

struct RuntimeHandle {
    void* library = nullptr;
    const OrtApi* api = nullptr;
    OrtEnv* env = nullptr;
    std::string version;
};

void RuntimeHandleDeleter::operator()(RuntimeHandle* handle) const noexcept {
    if (handle->env != nullptr) {
        handle->api->ReleaseEnv(handle->env);
    }
    // The library stays mapped: ONNX Runtime's static destructors and thread pools do not survive
    // an unload in a process that goes on running.
    delete handle;
}

namespace {

// Throws `code` with the runtime's message when `status` is a failure.
void check(const OrtApi* api, OrtStatus* status, ONNXRuntimeError::Code code, const std::string& what) {
    if (status == nullptr) {
        return;
    }
    std::string message = api->GetErrorMessage(status);
    api->ReleaseStatus(status);
    fail(code, what + ": " + message);
}

}  // namespace

std::shared_ptr<Runtime> Runtime::load(const std::filesystem::path& libraryPath) {
    const std::string shown = libraryPath.string();
    if (!std::filesystem::exists(libraryPath)) {
        fail(ONNXRuntimeError::Code::libraryNotLoadable,
             "The ONNX Runtime library " + shown + " does not exist.");
    }
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        fail(ONNXRuntimeError::Code::libraryNotLoadable,
             "The ONNX Runtime library " + shown + " cannot be loaded: " + (reason ? reason : "unknown reason") + ".");
    }
    using GetApiBase = const OrtApiBase* (*)();
    auto getApiBase = reinterpret_cast<GetApiBase>(dlsym(library, "OrtGetApiBase"));
    if (getApiBase == nullptr) {
        dlclose(library);
        fail(ONNXRuntimeError::Code::libraryNotLoadable,
             "The file " + shown + " is not an ONNX Runtime library: it has no OrtGetApiBase.");
    }
    const OrtApiBase* base = getApiBase();
    std::string version = base->GetVersionString();
    if (version != requiredRuntimeVersion) {
        dlclose(library);
        fail(ONNXRuntimeError::Code::versionMismatch,
             "The ONNX Runtime library " + shown + " is version " + version + "; Velloro needs version " +
                 std::string(requiredRuntimeVersion) + ".");
    }
    const OrtApi* api = base->GetApi(runtimeApiVersion);
    if (api == nullptr) {
        fail(ONNXRuntimeError::Code::libraryNotLoadable,
             "The ONNX Runtime library " + shown + " does not provide API version 26.");
    }
    std::unique_ptr<RuntimeHandle, RuntimeHandleDeleter> handle(new RuntimeHandle{library, api, nullptr, version});
    check(api, api->CreateEnvWithCustomLogger(logFromRuntime, nullptr, ORT_LOGGING_LEVEL_WARNING, "velloro", &handle->env),
          ONNXRuntimeError::Code::libraryNotLoadable, "The ONNX Runtime library " + shown + " cannot start");
    return std::make_shared<Runtime>(std::move(handle));
}

std::filesystem::path Runtime::installedLibraryPath() {
    const auto executable = platform::Files::runningExecutable();
    return executable ? installedRuntimeLibrary(executable->parent_path()) : "libonnxruntime.so.1";
}

Runtime::Runtime(std::unique_ptr<RuntimeHandle, RuntimeHandleDeleter> handle) : handle_(std::move(handle)) {}

const std::string& Runtime::version() const noexcept { return handle_->version; }

struct SessionHandle {
    std::shared_ptr<Runtime> runtime;
    OrtSession* session = nullptr;
    std::string modelName;
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
};

void SessionHandleDeleter::operator()(SessionHandle* handle) const noexcept {
    if (handle->session != nullptr) {
        handle->runtime->handle()->api->ReleaseSession(handle->session);
    }
    delete handle;
}

namespace {

template <typename Release, typename T>
struct Owned {
    const OrtApi* api;
    T* value = nullptr;
    Release release;
    ~Owned() {
        if (value != nullptr) {
            (api->*release)(value);
        }
    }
};

std::vector<std::string> names(const OrtApi* api, OrtSession* session, bool inputs, const std::string& model) {
    size_t count = 0;
    check(api, inputs ? api->SessionGetInputCount(session, &count) : api->SessionGetOutputCount(session, &count),
          ONNXRuntimeError::Code::modelNotLoadable, "The model " + model + " cannot be read");
    OrtAllocator* allocator = nullptr;
    check(api, api->GetAllocatorWithDefaultOptions(&allocator), ONNXRuntimeError::Code::modelNotLoadable,
          "The model " + model + " cannot be read");
    std::vector<std::string> result;
    for (size_t index = 0; index < count; ++index) {
        char* name = nullptr;
        check(api,
              inputs ? api->SessionGetInputName(session, index, allocator, &name)
                     : api->SessionGetOutputName(session, index, allocator, &name),
              ONNXRuntimeError::Code::modelNotLoadable, "The model " + model + " cannot be read");
        result.emplace_back(name);
        if (OrtStatus* status = api->AllocatorFree(allocator, name)) {
            api->ReleaseStatus(status);
        }
    }
    return result;
}

}  // namespace

Session Session::open(std::shared_ptr<Runtime> runtime, const std::filesystem::path& modelPath,
                      const SessionParams& params) {
    const OrtApi* api = runtime->handle()->api;
    const std::string model = modelPath.string();
    if (!std::filesystem::is_regular_file(modelPath)) {
        fail(ONNXRuntimeError::Code::modelNotLoadable, "The model file " + model + " does not exist.");
    }
    Owned<decltype(&OrtApi::ReleaseSessionOptions), OrtSessionOptions> options{api, nullptr, &OrtApi::ReleaseSessionOptions};
    const std::string cannotOpen = "The model file " + model + " cannot be opened";
    check(api, api->CreateSessionOptions(&options.value), ONNXRuntimeError::Code::modelNotLoadable, cannotOpen);
    check(api, api->SetIntraOpNumThreads(options.value, params.intraOpThreads), ONNXRuntimeError::Code::modelNotLoadable, cannotOpen);
    check(api, api->SetInterOpNumThreads(options.value, params.interOpThreads), ONNXRuntimeError::Code::modelNotLoadable, cannotOpen);
    std::unique_ptr<SessionHandle, SessionHandleDeleter> handle(new SessionHandle{runtime, nullptr, model, {}, {}});
    check(api, api->CreateSession(runtime->handle()->env, modelPath.c_str(), options.value, &handle->session),
          ONNXRuntimeError::Code::modelNotLoadable, cannotOpen);
    handle->inputNames = names(api, handle->session, true, model);
    handle->outputNames = names(api, handle->session, false, model);
    return Session(std::move(handle));
}

Session::Session(std::unique_ptr<SessionHandle, SessionHandleDeleter> handle) : handle_(std::move(handle)) {}

const std::vector<std::string>& Session::inputNames() const noexcept { return handle_->inputNames; }
const std::vector<std::string>& Session::outputNames() const noexcept { return handle_->outputNames; }

std::vector<std::int64_t> Session::inputShape(std::size_t index) const {
    const OrtApi* api = handle_->runtime->handle()->api;
    const std::string what = "The input shape of the model " + handle_->modelName + " cannot be read";
    Owned<decltype(&OrtApi::ReleaseTypeInfo), OrtTypeInfo> type{api, nullptr, &OrtApi::ReleaseTypeInfo};
    check(api, api->SessionGetInputTypeInfo(handle_->session, index, &type.value), ONNXRuntimeError::Code::modelNotLoadable, what);
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    check(api, api->CastTypeInfoToTensorInfo(type.value, &tensor), ONNXRuntimeError::Code::modelNotLoadable, what);
    if (tensor == nullptr) {
        fail(ONNXRuntimeError::Code::modelNotLoadable, what + ": the input is not a tensor.");
    }
    size_t count = 0;
    check(api, api->GetDimensionsCount(tensor, &count), ONNXRuntimeError::Code::modelNotLoadable, what);
    std::vector<std::int64_t> dimensions(count);
    check(api, api->GetDimensions(tensor, dimensions.data(), count), ONNXRuntimeError::Code::modelNotLoadable, what);
    return dimensions;
}

std::filesystem::path installedRuntimeLibrary(const std::filesystem::path& programDirectory) {
    const std::filesystem::path candidates[] = {programDirectory / "libonnxruntime.so.1",
                                                programDirectory.parent_path() / "lib" / "tandrel" / "libonnxruntime.so.1"};
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return candidates[0];
}

std::vector<Tensor> Session::run(const std::vector<Tensor>& inputs, const std::vector<std::string>& outputs,
                                 std::stop_token stop) {
    const OrtApi* api = handle_->runtime->handle()->api;
    const std::string& model = handle_->modelName;
    const std::vector<std::string>& wanted = outputs.empty() ? handle_->outputNames : outputs;
    for (const Tensor& input : inputs) {
        if (std::ranges::find(handle_->inputNames, input.name) == handle_->inputNames.end()) {
            fail(ONNXRuntimeError::Code::invalidInput, "The model " + model + " has no input named " + input.name + ".");
        }
        const auto elements = std::accumulate(input.shape.begin(), input.shape.end(), std::int64_t{1}, std::multiplies<>());
        const auto size = std::visit([](const auto& data) { return static_cast<std::int64_t>(data.size()); }, input.data);
        if (elements != size) {
            fail(ONNXRuntimeError::Code::invalidInput, "The input " + input.name + " holds " + std::to_string(size) +
                                                           " elements, but its shape has " + std::to_string(elements) + ".");
        }
    }
    for (const std::string& name : wanted) {
        if (std::ranges::find(handle_->outputNames, name) == handle_->outputNames.end()) {
            fail(ONNXRuntimeError::Code::invalidInput, "The model " + model + " has no output named " + name + ".");
        }
    }

    Owned<decltype(&OrtApi::ReleaseMemoryInfo), OrtMemoryInfo> memory{api, nullptr, &OrtApi::ReleaseMemoryInfo};
    check(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory.value),
          ONNXRuntimeError::Code::runFailed, "The model " + model + " cannot run");
    std::vector<OrtValue*> inputValues(inputs.size(), nullptr);
    std::vector<OrtValue*> outputValues(wanted.size(), nullptr);
    struct ReleaseValues {
        const OrtApi* api;
        std::vector<OrtValue*>& first;
        std::vector<OrtValue*>& second;
        ~ReleaseValues() {
            for (auto* list : {&first, &second}) {
                for (OrtValue* value : *list) {
                    if (value != nullptr) {
                        api->ReleaseValue(value);
                    }
                }
            }
        }
    } releaseValues{api, inputValues, outputValues};

    std::vector<const char*> inputNames;
    for (size_t index = 0; index < inputs.size(); ++index) {
        const Tensor& input = inputs[index];
        inputNames.push_back(input.name.c_str());
        // The runtime only reads input buffers; the C API takes them as mutable.
        auto [data, bytes, type] = std::visit(
            [](const auto& values) {
                using Element = typename std::decay_t<decltype(values)>::value_type;
                const auto elementType = std::is_same_v<Element, float> ? ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT
                                                                        : ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
                return std::tuple{const_cast<void*>(static_cast<const void*>(values.data())),
                                  values.size() * sizeof(Element), elementType};
            },
            input.data);
        check(api,
              api->CreateTensorWithDataAsOrtValue(memory.value, data, bytes, input.shape.data(), input.shape.size(),
                                                  type, &inputValues[index]),
              ONNXRuntimeError::Code::invalidInput, "The input " + input.name + " cannot be made a tensor");
    }
    std::vector<const char*> outputNames;
    for (const std::string& name : wanted) {
        outputNames.push_back(name.c_str());
    }

    Owned<decltype(&OrtApi::ReleaseRunOptions), OrtRunOptions> runOptions{api, nullptr, &OrtApi::ReleaseRunOptions};
    check(api, api->CreateRunOptions(&runOptions.value), ONNXRuntimeError::Code::runFailed,
          "The model " + model + " cannot run");
    if (stop.stop_requested()) {
        fail(ONNXRuntimeError::Code::cancelled, "The run of the model " + model + " was cancelled.");
    }
    OrtStatus* status = nullptr;
    {
        std::stop_callback terminate(stop, [&] {
            if (OrtStatus* failed = api->RunOptionsSetTerminate(runOptions.value)) {
                api->ReleaseStatus(failed);
            }
        });
        status = api->Run(handle_->session, runOptions.value, inputNames.data(), inputValues.data(), inputValues.size(),
                          outputNames.data(), outputNames.size(), outputValues.data());
    }
    if (status != nullptr && stop.stop_requested()) {
        api->ReleaseStatus(status);
        fail(ONNXRuntimeError::Code::cancelled, "The run of the model " + model + " was cancelled.");
    }
    check(api, status, ONNXRuntimeError::Code::runFailed, "The model " + model + " failed to run");

    std::vector<Tensor> result;
    for (size_t index = 0; index < wanted.size(); ++index) {
        OrtValue* value = outputValues[index];
        Owned<decltype(&OrtApi::ReleaseTensorTypeAndShapeInfo), OrtTensorTypeAndShapeInfo> info{
            api, nullptr, &OrtApi::ReleaseTensorTypeAndShapeInfo};
        const std::string unreadable = "The output " + wanted[index] + " of the model " + model + " cannot be read";
        check(api, api->GetTensorTypeAndShape(value, &info.value), ONNXRuntimeError::Code::runFailed, unreadable);
        size_t rank = 0;
        check(api, api->GetDimensionsCount(info.value, &rank), ONNXRuntimeError::Code::runFailed, unreadable);
        Tensor tensor{wanted[index], std::vector<std::int64_t>(rank), std::vector<float>{}};
        check(api, api->GetDimensions(info.value, tensor.shape.data(), rank), ONNXRuntimeError::Code::runFailed, unreadable);
        size_t count = 0;
        check(api, api->GetTensorShapeElementCount(info.value, &count), ONNXRuntimeError::Code::runFailed, unreadable);
        ONNXTensorElementDataType type{};
        check(api, api->GetTensorElementType(info.value, &type), ONNXRuntimeError::Code::runFailed, unreadable);
        void* data = nullptr;
        check(api, api->GetTensorMutableData(value, &data), ONNXRuntimeError::Code::runFailed, unreadable);
        if (type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
            const auto* values = static_cast<const float*>(data);
            tensor.data = std::vector<float>(values, values + count);
        } else if (type == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64) {
            const auto* values = static_cast<const std::int64_t*>(data);
            tensor.data = std::vector<std::int64_t>(values, values + count);
        } else {
            fail(ONNXRuntimeError::Code::runFailed, unreadable + ": its elements are neither float nor int64.");
        }
        result.push_back(std::move(tensor));
    }
    return result;
}

}  // namespace tandrel::onnx
