/* The C interface of the privacy-filter tokenizer library, which the application loads at run
 * time by path. A library of any other ABI version is refused. */
#ifndef TANDREL_OPF_TOKENIZER_H
#define TANDREL_OPF_TOKENIZER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TANDREL_OPF_TOKENIZER_ABI_VERSION 1u

/* The tokens of one text: the model's ids and, for each, the half-open byte range of the UTF-8
 * input it stands for. Ranges ascend and never overlap; text between them (white space) belongs
 * to no token. */
typedef struct tandrel_opf_tokens {
    size_t count;
    const int64_t* ids;
    const size_t* starts;
    const size_t* ends;
} tandrel_opf_tokens;

/* The ABI version the library implements. */
uint32_t tandrel_opf_tokenizer_abi_version(void);

/* Tokenizes `length` bytes of UTF-8 `text`. Returns 0 and a result in *out, owned by the caller
 * until tandrel_opf_tokens_free; any other value is a failure and leaves *out untouched. */
int32_t tandrel_opf_tokenize(const char* text, size_t length, tandrel_opf_tokens** out);

/* Frees a result of tandrel_opf_tokenize; null is ignored. */
void tandrel_opf_tokens_free(tandrel_opf_tokens* tokens);

#ifdef __cplusplus
}
#endif

#endif
