// Growable strings and functions on NUL-terminated text.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "cos.h"
#include "mupnp_util.h"

extern "C" {

// Keeps text in heap blocks that grow on demand, and adds helpers for plain C text that accept
// null. A string owns its block: valueSize counts the text without its NUL, memSize the room
// including it, and a null value means unset. The setters clear the old text and then install a
// new block through mupnp_string_setpointervalue, while mupnp_string_naddvalue extends the block
// in place or reallocates it. Strings start in mupnp_string_new and end in mupnp_string_delete.
mUpnpString* mupnp_string_new(void)
{
    auto* str = static_cast<mUpnpString*>(COS_Malloc(sizeof(mUpnpString), 0));
    if (str != nullptr) { *str = mUpnpString{}; }
    return str;
}

void mupnp_string_delete(mUpnpString* str)
{
    if (str == nullptr) { return; }
    mupnp_string_clear(str);
    (void)COS_Free(str);
}

// Zeroing the sizes along with the pointer matters, because an append writes at valueSize.
void mupnp_string_clear(mUpnpString* str)
{
    if (str == nullptr) { return; }
    if (str->value != nullptr) { (void)COS_Free(str->value); }
    *str = mUpnpString{};
}

// The result of the copy is dropped here, so a failed allocation shows only as an unset string.
void mupnp_string_setvalue(mUpnpString* str, const char* value)
{
    if (value == nullptr) {
        mupnp_string_clear(str);
        return;
    }
    (void)mupnp_string_setnvalue(str, value, std::strlen(value));
}

// Exactly len bytes are copied, so value needs no NUL but must have that many readable bytes. It
// must not point into str, whose block is freed first; for the same reason the old text is lost
// when the copy fails. A length of 0 still allocates one byte, so the value is then "" and not
// null.
bool mupnp_string_setnvalue(mUpnpString* str, const char* value, size_t len)
{
    if (str == nullptr) { return false; }
    mupnp_string_clear(str);
    if (value == nullptr) { return true; }
    if (len >= 0xFFFFFFFFu) { return false; }
    auto* copy = static_cast<char*>(COS_Malloc(static_cast<UINT32>(len + 1), 0));
    if (copy == nullptr) { return false; }
    std::memcpy(copy, value, len);
    copy[len] = '\0';
    mupnp_string_setpointervalue(str, copy, len);
    return true;
}

// Ownership of value passes to str, which later releases it with COS_Free. It must come from the
// same heap, hold len + 1 bytes and already end in a NUL, as none is written here.
void mupnp_string_setpointervalue(mUpnpString* str, char* value, size_t len)
{
    if (str == nullptr) { return; }
    mupnp_string_clear(str);
    str->value = value;
    str->valueSize = len;
    str->memSize = len + 1;
}

char* mupnp_string_addvalue(mUpnpString* str, const char* value)
{
    return mupnp_string_naddvalue(str, value, mupnp_strlen(value));
}

char* mupnp_string_naddvalue(mUpnpString* str, const char* value, size_t len)
{
    if (str == nullptr) { return nullptr; }
    // Adding nothing to an unset string returns null too, so null means failure only when there
    // was something to add.
    if (value == nullptr || len == 0) { return str->value; }
    if (len >= 0xFFFFFFFFu - str->valueSize - 1) { return nullptr; }
    const size_t need = str->valueSize + len + 1;
    if (str->value == nullptr || need > str->memSize) {
        // Grow by half again to keep a body read piece by piece from copying itself each time.
        size_t size = need + need / 2;
        // Where size_t has 32 bits, adding the half can wrap round; the exact need is used then.
        // With pieces of 1024 bytes the first append allocates 1537 bytes and the second 3073, and
        // the third fits exactly without a reallocation.
        if (size < need) { size = need; }
        auto* grown = static_cast<char*>(COS_Realloc(str->value, static_cast<UINT32>(size)));
        if (grown == nullptr) { return nullptr; }
        str->value = grown;
        str->memSize = size;
    }
    std::memcpy(str->value + str->valueSize, value, len);
    str->valueSize += len;
    str->value[str->valueSize] = '\0';
    return str->value;
}

// The pointer leads into the string's own block and holds only until the next change, as an append
// may move the block.
char* mupnp_string_getvalue(mUpnpString* str) { return str != nullptr ? str->value : nullptr; }

size_t mupnp_string_length(mUpnpString* str) { return str != nullptr && str->value != nullptr ? str->valueSize : 0; }

size_t mupnp_strlen(const char* str) { return str != nullptr ? std::strlen(str) : 0; }

// The caller owns the copy and releases it with COS_Free.
char* mupnp_strdup(const char* str)
{
    if (str == nullptr) { return nullptr; }
    const size_t n = std::strlen(str);
    auto* copy = static_cast<char*>(COS_Malloc(static_cast<UINT32>(n + 1), 0));
    if (copy != nullptr) { std::memcpy(copy, str, n + 1); }
    return copy;
}

// Null sorts before any text, and two nulls compare as equal. mupnp_streq differs there: it is
// false as soon as either side is null.
int mupnp_strcmp(const char* str1, const char* str2)
{
    if (str1 == nullptr || str2 == nullptr) { return str1 == str2 ? 0 : (str1 == nullptr ? -1 : 1); }
    return std::strcmp(str1, str2);
}

bool mupnp_streq(const char* str1, const char* str2) { return str1 != nullptr && str2 != nullptr && std::strcmp(str1, str2) == 0; }

int mupnp_strcasecmp(const char* str1, const char* str2)
{
    if (str1 == nullptr || str2 == nullptr) { return str1 == str2 ? 0 : (str1 == nullptr ? -1 : 1); }
    return strcasecmp(str1, str2);
}

bool mupnp_strcaseeq(const char* str1, const char* str2)
{
    return str1 != nullptr && str2 != nullptr && strcasecmp(str1, str2) == 0;
}

ssize_t mupnp_strstr(const char* str1, const char* str2)
{
    if (str1 == nullptr || str2 == nullptr) { return -1; }
    const char* at = std::strstr(str1, str2);
    return at != nullptr ? at - str1 : -1;
}

// Finds the first character of str that is one of the nchars in chars, not chars as a whole:
// "ab:c" searched for ":c" gives 2.
ssize_t mupnp_strchr(const char* str, const char* chars, size_t nchars)
{
    if (str == nullptr || chars == nullptr) { return -1; }
    const size_t n = std::strlen(str);
    for (size_t i = 0; i < n; ++i) {
        if (std::memchr(chars, str[i], nchars) != nullptr) { return static_cast<ssize_t>(i); }
    }
    return -1;
}

ssize_t mupnp_strrchr(const char* str, const char* chars, size_t nchars)
{
    if (str == nullptr || chars == nullptr) { return -1; }
    // The index runs one ahead of the character tested, because an unsigned counter cannot drop
    // below 0 to end the loop.
    for (size_t i = std::strlen(str); i > 0; --i) {
        if (std::memchr(chars, str[i - 1], nchars) != nullptr) { return static_cast<ssize_t>(i - 1); }
    }
    return -1;
}

// Trims in place, so str must be writable, and len must be its length for the trim to start at its
// end. With blanks and line endings as delimiters, "OK \r\n" becomes "OK"; a text of delimiters
// alone becomes empty.
char* mupnp_strrtrim(char* str, const char* delim, size_t len)
{
    if (str == nullptr || delim == nullptr) { return str; }
    const size_t ndelim = std::strlen(delim);
    for (size_t i = len; i > 0; --i) {
        if (std::memchr(delim, str[i - 1], ndelim) == nullptr) { break; }
        str[i - 1] = '\0';
    }
    return str;
}

// Returns buf so that the call can stand as an argument. A 64-bit value needs up to 21 bytes with
// sign and NUL; a smaller buffer gets the number cut short.
const char* mupnp_ssizet2str(ssize_t value, char* buf, size_t bufSize)
{
    (void)std::snprintf(buf, bufSize, "%zd", value);
    return buf;
}

}  // extern "C"
