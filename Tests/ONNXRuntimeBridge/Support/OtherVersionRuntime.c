/* A shared library that presents itself as ONNX Runtime 1.19.2: the bridge must refuse it. */
#include <stddef.h>

typedef struct {
    const void* (*GetApi)(unsigned version);
    const char* (*GetVersionString)(void);
} ApiBase;

static const void* getApi(unsigned version) {
    (void)version;
    return NULL;
}
static const char* versionString(void) { return "1.19.2"; }
static const ApiBase base = {getApi, versionString};

__attribute__((visibility("default"))) const ApiBase* OrtGetApiBase(void) { return &base; }
