#include "TandrelApp/EchoCancellation/LocalVQEBridge.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OptionsNew = void* (*)();
using OptionsFree = void (*)(void*);
using OptionsSetText = int (*)(void*, const char*);
using OptionsSetInt = int (*)(void*, int);
using NewWithOptions = void* (*)(void*);
using ContextFree = void (*)(void*);
using ContextReset = void (*)(void*);
using ProcessFrame = int (*)(void*, const float*, const float*, int, float*);
using ContextInt = int (*)(void*);
using LastError = const char* (*)(void*);

constexpr const char* defaultLibrary = "liblocalvqe.so";

void report(char* error, int size, const char* message) {
    if (error == nullptr || size < 1) {
        return;
    }
    std::snprintf(error, static_cast<std::size_t>(size), "%s", message);
}

}  // namespace

struct tandrel_localvqe_context {
    void* library;
    void* localvqe;
    ContextFree freeContext;
    ContextReset reset;
    ProcessFrame process;
    ContextInt sampleRate;
    ContextInt hopLength;
    LastError lastError;
    char message[1024];
};

extern "C" tandrel_localvqe_context* tandrel_localvqe_create(const char* model_path, const char* library_path,
                                                             int threads, char* error, int error_size) {
    if (model_path == nullptr || model_path[0] == '\0') {
        report(error, error_size, "LocalVQE model path is empty");
        return nullptr;
    }
    const char* path = library_path != nullptr && library_path[0] != '\0' ? library_path : defaultLibrary;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        char message[1024];
        const char* reason = dlerror();
        std::snprintf(message, sizeof message, "Could not load LocalVQE library at %s: %s", path,
                      reason != nullptr ? reason : "");
        report(error, error_size, message);
        return nullptr;
    }
    static constexpr const char* names[] = {
        "localvqe_options_new",       "localvqe_options_free",     "localvqe_options_set_model_path",
        "localvqe_options_set_backend", "localvqe_options_set_threads", "localvqe_new_with_options",
        "localvqe_free",              "localvqe_reset",            "localvqe_process_frame_f32",
        "localvqe_sample_rate",       "localvqe_hop_length",       "localvqe_last_error",
    };
    void* symbols[12] = {};
    bool missing = false;
    for (int i = 0; i < 12; ++i) {
        dlerror();
        symbols[i] = dlsym(library, names[i]);
        const char* reason = dlerror();
        if (reason != nullptr || symbols[i] == nullptr) {
            char message[512];
            std::snprintf(message, sizeof message, "LocalVQE symbol not found: %s (%s)", names[i],
                          reason != nullptr ? reason : "null symbol");
            report(error, error_size, message);
            missing = true;
        }
    }
    if (missing) {
        dlclose(library);
        return nullptr;
    }
    const auto optionsNew = reinterpret_cast<OptionsNew>(symbols[0]);
    const auto optionsFree = reinterpret_cast<OptionsFree>(symbols[1]);
    const auto setModelPath = reinterpret_cast<OptionsSetText>(symbols[2]);
    const auto setBackend = reinterpret_cast<OptionsSetText>(symbols[3]);
    const auto setThreads = reinterpret_cast<OptionsSetInt>(symbols[4]);
    const auto newWithOptions = reinterpret_cast<NewWithOptions>(symbols[5]);

    void* options = optionsNew();
    if (options == nullptr) {
        report(error, error_size, "Could not allocate LocalVQE options");
        dlclose(library);
        return nullptr;
    }
    int status = setModelPath(options, model_path);
    if (status == 0) {
        status = setBackend(options, "CPU");
    }
    if (status == 0 && threads >= 1) {
        status = setThreads(options, threads);
    }
    if (status != 0) {
        char message[256];
        std::snprintf(message, sizeof message, "Could not configure LocalVQE options (status %d)", status);
        report(error, error_size, message);
        optionsFree(options);
        dlclose(library);
        return nullptr;
    }
    void* localvqe = newWithOptions(options);
    optionsFree(options);
    if (localvqe == nullptr) {
        report(error, error_size, "LocalVQE failed to load model");
        dlclose(library);
        return nullptr;
    }
    auto* context = static_cast<tandrel_localvqe_context*>(std::calloc(1, sizeof(tandrel_localvqe_context)));
    if (context == nullptr) {
        reinterpret_cast<ContextFree>(symbols[6])(localvqe);
        dlclose(library);
        report(error, error_size, "Could not allocate Velloro LocalVQE context");
        return nullptr;
    }
    context->library = library;
    context->localvqe = localvqe;
    context->freeContext = reinterpret_cast<ContextFree>(symbols[6]);
    context->reset = reinterpret_cast<ContextReset>(symbols[7]);
    context->process = reinterpret_cast<ProcessFrame>(symbols[8]);
    context->sampleRate = reinterpret_cast<ContextInt>(symbols[9]);
    context->hopLength = reinterpret_cast<ContextInt>(symbols[10]);
    context->lastError = reinterpret_cast<LastError>(symbols[11]);
    return context;
}

extern "C" void tandrel_localvqe_destroy(tandrel_localvqe_context* context) {
    if (context == nullptr) {
        return;
    }
    if (context->freeContext != nullptr && context->localvqe != nullptr) {
        context->freeContext(context->localvqe);
    }
    if (context->library != nullptr) {
        dlclose(context->library);
    }
    std::free(context);
}

extern "C" void tandrel_localvqe_reset(tandrel_localvqe_context* context) {
    if (context != nullptr && context->reset != nullptr && context->localvqe != nullptr) {
        context->reset(context->localvqe);
        context->message[0] = '\0';
    }
}

extern "C" int tandrel_localvqe_process_frame_f32(tandrel_localvqe_context* context, const float* mic,
                                                  const float* reference, int frame_length, float* output) {
    if (context == nullptr || context->process == nullptr || context->localvqe == nullptr) {
        return TANDREL_LOCALVQE_NO_CONTEXT;
    }
    const int hop = context->hopLength != nullptr ? context->hopLength(context->localvqe) : 0;
    if (frame_length != hop) {
        std::snprintf(context->message, sizeof context->message, "%s", "LocalVQE frame size must match hop length");
        return TANDREL_LOCALVQE_FRAME_LENGTH;
    }
    if (mic == nullptr || reference == nullptr || output == nullptr) {
        std::snprintf(context->message, sizeof context->message, "%s", "LocalVQE frame pointers must be non-null");
        return TANDREL_LOCALVQE_NULL_FRAME;
    }
    const int status = context->process(context->localvqe, mic, reference, frame_length, output);
    if (status == 0) {
        context->message[0] = '\0';
    }
    return status;
}

extern "C" int tandrel_localvqe_hop_length(tandrel_localvqe_context* context) {
    return context != nullptr && context->hopLength != nullptr && context->localvqe != nullptr
               ? context->hopLength(context->localvqe)
               : 0;
}

extern "C" int tandrel_localvqe_sample_rate(tandrel_localvqe_context* context) {
    return context != nullptr && context->sampleRate != nullptr && context->localvqe != nullptr
               ? context->sampleRate(context->localvqe)
               : 0;
}

extern "C" const char* tandrel_localvqe_last_error(tandrel_localvqe_context* context) {
    if (context == nullptr) {
        return "LocalVQE context is null";
    }
    if (context->message[0] != '\0') {
        return context->message;
    }
    if (context->lastError != nullptr && context->localvqe != nullptr) {
        const char* text = context->lastError(context->localvqe);
        return text != nullptr ? text : "";
    }
    return "";
}
