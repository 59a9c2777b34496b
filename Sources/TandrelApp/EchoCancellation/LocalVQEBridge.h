#pragma once

// A plain C layer over the LocalVQE echo-cancellation library, which is not linked but opened at
// run time by path together with its GGUF model. It resolves the library's twelve functions,
// guards every frame call and keeps a readable last error per context. No locks: one context is
// used by one thread at a time.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tandrel_localvqe_context tandrel_localvqe_context;

enum {
    TANDREL_LOCALVQE_NO_CONTEXT = -100,
    TANDREL_LOCALVQE_FRAME_LENGTH = -101,
    TANDREL_LOCALVQE_NULL_FRAME = -102,
};

// Null on failure, with the reason written into `error` (truncated to `error_size`, always
// terminated) when it is not null. An empty library path opens "liblocalvqe.so" through the
// loader's search path. A thread count below 1 keeps the library's default.
tandrel_localvqe_context* tandrel_localvqe_create(const char* model_path, const char* library_path, int threads,
                                                  char* error, int error_size);
void tandrel_localvqe_destroy(tandrel_localvqe_context* context);
void tandrel_localvqe_reset(tandrel_localvqe_context* context);
// 0 on success; -100, -101, -102 for the bridge's own checks, anything else from the library.
int tandrel_localvqe_process_frame_f32(tandrel_localvqe_context* context, const float* mic, const float* reference,
                                       int frame_length, float* output);
int tandrel_localvqe_hop_length(tandrel_localvqe_context* context);
int tandrel_localvqe_sample_rate(tandrel_localvqe_context* context);
// Never null; owned by the context or the library.
const char* tandrel_localvqe_last_error(tandrel_localvqe_context* context);

#ifdef __cplusplus
}
#endif
