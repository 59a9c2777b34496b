/* A stand-in for the LocalVQE library with its exported functions: it passes the microphone
 * through unchanged. The model path steers its failures: "bad-config" makes setting the model
 * path fail with status 7, "no-model" makes creating the context fail. A microphone frame whose
 * first sample is 5 fails with status 5. Built three ways: whole, without localvqe_last_error
 * and localvqe_hop_length (STANDIN_MISSING), and at 48 kHz with 480-sample hops (STANDIN_48K). */
#include <stdlib.h>
#include <string.h>

typedef struct {
    char model[256];
    const char* backend;
    int threads;
} Options;

typedef struct {
    int frames;
    int resets;
    char error[64];
} Context;

static int lastThreads = -1;
static char lastBackend[16];

void* localvqe_options_new(void) {
    Options* options = calloc(1, sizeof(Options));
    if (options != NULL) {
        options->threads = -1;
    }
    return options;
}
void localvqe_options_free(void* options) { free(options); }
int localvqe_options_set_model_path(void* options, const char* path) {
    if (strcmp(path, "bad-config") == 0) {
        return 7;
    }
    strncpy(((Options*)options)->model, path, sizeof ((Options*)options)->model - 1);
    return 0;
}
int localvqe_options_set_backend(void* options, const char* backend) {
    ((Options*)options)->backend = backend;
    strncpy(lastBackend, backend, sizeof lastBackend - 1);
    return 0;
}
int localvqe_options_set_threads(void* options, int threads) {
    ((Options*)options)->threads = threads;
    return 0;
}
void* localvqe_new_with_options(void* options) {
    lastThreads = ((Options*)options)->threads;
    if (strcmp(((Options*)options)->model, "no-model") == 0) {
        return NULL;
    }
    return calloc(1, sizeof(Context));
}
void localvqe_free(void* context) { free(context); }
void localvqe_reset(void* context) {
    ((Context*)context)->resets += 1;
    ((Context*)context)->frames = 0;
}
int localvqe_process_frame_f32(void* context, const float* mic, const float* reference, int count, float* out) {
    (void)reference;
    Context* c = context;
    if (count > 0 && mic[0] == 5.0f) {
        strcpy(c->error, "stand-in refused the frame");
        return 5;
    }
    memcpy(out, mic, (size_t)count * sizeof(float));
    c->frames += 1;
    return 0;
}
#ifdef STANDIN_48K
int localvqe_sample_rate(void* context) { (void)context; return 48000; }
#else
int localvqe_sample_rate(void* context) { (void)context; return 16000; }
#endif
#ifndef STANDIN_MISSING
#ifdef STANDIN_48K
int localvqe_hop_length(void* context) { (void)context; return 480; }
#else
int localvqe_hop_length(void* context) { (void)context; return 256; }
#endif
const char* localvqe_last_error(void* context) { return ((Context*)context)->error[0] ? ((Context*)context)->error : NULL; }
#endif

/* What the tests read back of the last configuration. */
int standin_last_threads(void) { return lastThreads; }
const char* standin_last_backend(void) { return lastBackend; }
int standin_frames(void* context) { return ((Context*)context)->frames; }
