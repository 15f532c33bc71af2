// The C library slots the host's library does not have under these names or prototypes.
#include <csetjmp>
#include <cstdio>

#include "sdk_core.h"

static_assert(sizeof(jmp_buf) <= sizeof(sdk_jmp_buf), "the application's jmp_buf holds the library's");

extern "C" int atox(const char* s, int len)
{
    int value = 0;
    for (int i = 0; s != nullptr && i < len; ++i) {
        const char c = s[i];
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        value = static_cast<int>(static_cast<unsigned>(value) << 4) | digit;
    }
    return value;
}

extern "C" uint8_t* itoa(int32_t value, uint8_t* string, uint32_t radix)
{
    if (string == nullptr || (radix != 10 && radix != 16)) { return nullptr; }
    // A buffer the caller sized for the number: 11 characters and the NUL at most.
    std::snprintf(reinterpret_cast<char*>(string), 12, radix == 10 ? "%d" : "%x", value);
    return string;
}

extern "C" void sdk_longjmp(uint32_t* env, int val)
{
    std::longjmp(reinterpret_cast<__jmp_buf_tag*>(env), val);
}
