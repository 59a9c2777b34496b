/* A stand-in for the privacy filter's tokenizer library: splits on white space, cuts trailing
 * punctuation off into tokens of their own, and gives the words of a small vocabulary fixed ids
 * (every other token is id 0). Built with STAND_IN_ABI_VERSION to test the version check. */
#include <stdlib.h>
#include <string.h>

#include "OpenAIPrivacyFilterTokenizerBridge/tandrel_opf_tokenizer.h"

#ifndef STAND_IN_ABI_VERSION
#define STAND_IN_ABI_VERSION TANDREL_OPF_TOKENIZER_ABI_VERSION
#endif

static const char* const kVocabulary[] = {
    "", "Alice", "Johnson", "alice@example.com", "Bob", "sk-test-123", "GB29NWBK60161331926819", "FAIL",
};

uint32_t tandrel_opf_tokenizer_abi_version(void) { return STAND_IN_ABI_VERSION; }

static int is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
static int is_punctuation(char c) { return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?'; }

static int64_t id_of(const char* text, size_t length) {
    for (size_t i = 1; i < sizeof kVocabulary / sizeof kVocabulary[0]; ++i) {
        if (strlen(kVocabulary[i]) == length && memcmp(kVocabulary[i], text, length) == 0) {
            return (int64_t)i;
        }
    }
    return 0;
}

typedef struct owned_tokens {
    tandrel_opf_tokens tokens;
    int64_t* ids;
    size_t* starts;
    size_t* ends;
} owned_tokens;

static void push(owned_tokens* owned, int64_t id, size_t start, size_t end) {
    size_t n = owned->tokens.count++;
    owned->ids[n] = id;
    owned->starts[n] = start;
    owned->ends[n] = end;
}

int32_t tandrel_opf_tokenize(const char* text, size_t length, tandrel_opf_tokens** out) {
    owned_tokens* owned = calloc(1, sizeof *owned);
    size_t capacity = length + 1;
    owned->ids = calloc(capacity, sizeof(int64_t));
    owned->starts = calloc(capacity, sizeof(size_t));
    owned->ends = calloc(capacity, sizeof(size_t));
    size_t i = 0;
    while (i < length) {
        if (is_space(text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < length && !is_space(text[i])) {
            ++i;
        }
        size_t end = i;
        while (end > start && is_punctuation(text[end - 1])) {
            --end;
        }
        if (end > start) {
            int64_t id = id_of(text + start, end - start);
            if (id == 7) {
                free(owned->ids);
                free(owned->starts);
                free(owned->ends);
                free(owned);
                return 3;
            }
            push(owned, id, start, end);
        }
        for (size_t p = end; p < i; ++p) {
            push(owned, 0, p, p + 1);
        }
    }
    owned->tokens.ids = owned->ids;
    owned->tokens.starts = owned->starts;
    owned->tokens.ends = owned->ends;
    *out = &owned->tokens;
    return 0;
}

void tandrel_opf_tokens_free(tandrel_opf_tokens* tokens) {
    if (tokens == NULL) {
        return;
    }
    owned_tokens* owned = (owned_tokens*)tokens;
    free(owned->ids);
    free(owned->starts);
    free(owned->ends);
    free(owned);
}
