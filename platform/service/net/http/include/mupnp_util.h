// The HTTP client's building blocks: growable strings, functions on NUL-terminated text, a
// tokenizer, doubly linked lists with a head node, a wait and the client's log. All memory comes
// from the OS layer's heap; a NULL string value reads as empty.
#pragma once

#include <cstddef>

#include <sys/types.h>

#include "cs_types.h"

extern "C" {

typedef struct _mUpnpString {
    char* value;
    size_t memSize;
    size_t valueSize;
} mUpnpString;

mUpnpString* mupnp_string_new(void);
void mupnp_string_delete(mUpnpString* str);
void mupnp_string_clear(mUpnpString* str);
void mupnp_string_setvalue(mUpnpString* str, const char* value);
// Copies len bytes of value (which need not be terminated); false when no memory.
bool mupnp_string_setnvalue(mUpnpString* str, const char* value, size_t len);
// Takes value, a block of len + 1 bytes from the OS layer's heap terminated at len, as its own.
void mupnp_string_setpointervalue(mUpnpString* str, char* value, size_t len);
char* mupnp_string_addvalue(mUpnpString* str, const char* value);
// Appends len bytes; the new value, or NULL (the old value kept) when it cannot grow.
char* mupnp_string_naddvalue(mUpnpString* str, const char* value, size_t len);
char* mupnp_string_getvalue(mUpnpString* str);
size_t mupnp_string_length(mUpnpString* str);

size_t mupnp_strlen(const char* str);
char* mupnp_strdup(const char* str);
int mupnp_strcmp(const char* str1, const char* str2);
bool mupnp_streq(const char* str1, const char* str2);
int mupnp_strcasecmp(const char* str1, const char* str2);
bool mupnp_strcaseeq(const char* str1, const char* str2);
// Index of str2 in str1, or -1.
ssize_t mupnp_strstr(const char* str1, const char* str2);
// First (last) index in str of any character of chars within its first nchars, or -1.
ssize_t mupnp_strchr(const char* str, const char* chars, size_t nchars);
ssize_t mupnp_strrchr(const char* str, const char* chars, size_t nchars);
// Cuts every trailing character of delim off str (first len characters); returns str.
char* mupnp_strrtrim(char* str, const char* delim, size_t len);
const char* mupnp_ssizet2str(ssize_t value, char* buf, size_t bufSize);

typedef struct _mUpnpStringTokenizer {
    char* value;      // a copy of the text; each token returned is terminated in it
    char* delim;
    size_t length;
    size_t nextStartPos;
} mUpnpStringTokenizer;

mUpnpStringTokenizer* mupnp_string_tokenizer_new(const char* str, const char* delim);
void mupnp_string_tokenizer_delete(mUpnpStringTokenizer* strToken);
bool mupnp_string_tokenizer_hasmoretoken(mUpnpStringTokenizer* strToken);
char* mupnp_string_tokenizer_nexttoken(mUpnpStringTokenizer* strToken);
// Tokens are runs of characters outside delim; delimiters between them are skipped. The rest
// of the text from the next token on, as it stands, or NULL when no token is left.
char* mupnp_string_tokenizer_nextalltoken(mUpnpStringTokenizer* strToken);

typedef struct _mUpnpList {
    bool headFlag;
    struct _mUpnpList* prev;
    struct _mUpnpList* next;
} mUpnpList;
typedef void (*MUPNP_LIST_DESTRUCTORFUNC)(void*);

void mupnp_list_header_init(mUpnpList* list);
void mupnp_list_node_init(mUpnpList* list);
void mupnp_list_insert(mUpnpList* prevList, mUpnpList* list);
void mupnp_list_add(mUpnpList* headList, mUpnpList* list);
void mupnp_list_remove(mUpnpList* list);
int mupnp_list_size(mUpnpList* headList);
mUpnpList* mupnp_list_gets(mUpnpList* headList);
mUpnpList* mupnp_list_next(mUpnpList* list);
void mupnp_list_clear(mUpnpList* headList, MUPNP_LIST_DESTRUCTORFUNC destructorFunc);

void mupnp_wait(UINT32 mtime);

// The client's log: formatted only when an output target is registered (none in this system).
void mupnp_log_print(int severity, const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
}
