// A compact formatted print: flags (space, '+', '-', '0' directly after the '%'), width,
// precision, 'h' and 'l', and the conversions c d i u o x X p s %. No size limit: the caller's
// buffer must hold the result.
#include <cstdint>

#include "sul.h"

namespace {

// What one conversion asks for, built anew at each '%' so that nothing carries over to the next.
struct Field {
    bool left = false, plus = false, space = false, zero = false, half = false;
    INT32 width = 0;
    // Negative means none was given, which differs from 0: "%.s" prints no characters. Only
    // PutText reads it.
    INT32 precision = -1;
};

// Appends to the caller's buffer and counts what it wrote. It has no limit to check, and the text
// is unterminated until Finish.
class Writer {
public:
    explicit Writer(char* buf) : buf_(buf) {}
    void Put(char c) { buf_[n_++] = c; }
    void Pad(INT32 count, char c) { for (INT32 i = 0; i < count; ++i) { Put(c); } }
    INT32 Finish() { buf_[n_] = '\0'; return n_; }
private:
    char* buf_;
    INT32 n_ = 0;
};

// Moves the caller's fmt past the digits; without any digit it returns 0 and fmt stays where it
// was.
INT32 ReadNumber(const char*& fmt)
{
    INT32 v = 0;
    for (; *fmt >= '0' && *fmt <= '9'; ++fmt) { v = v * 10 + (*fmt - '0'); }
    return v;
}

// Digits of `value` in `base`, most significant first, into `digits`; their count.
INT32 Digits(UINT32 value, UINT32 base, bool upper, char* digits)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Enough for 32 bits in the smallest base used, octal, which needs at most 11 digits.
    char reversed[12];
    INT32 n = 0;
    // Runs at least once, so that zero yields the digit "0".
    do {
        reversed[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    for (INT32 i = 0; i < n; ++i) { digits[i] = reversed[n - 1 - i]; }
    return n;
}

// Spaces go before the sign and prefix, zeros after them: -42 with "%6d" gives three spaces and
// "-42", with "%06d" it gives "-00042". A '-' flag overrides '0' and pads with spaces on the
// right.
void PutNumber(Writer& out, const Field& field, UINT32 magnitude, char sign, UINT32 base, bool upper,
               const char* prefix)
{
    char digits[12];
    const INT32 n = Digits(magnitude, base, upper, digits);
    INT32 prefixLen = 0;
    while (prefix[prefixLen] != '\0') { ++prefixLen; }
    const INT32 body = n + prefixLen + (sign != '\0' ? 1 : 0);
    const INT32 fill = field.width > body ? field.width - body : 0;
    if (!field.left && !field.zero) { out.Pad(fill, ' '); }
    if (sign != '\0') { out.Put(sign); }
    for (INT32 i = 0; i < prefixLen; ++i) { out.Put(prefix[i]); }
    if (!field.left && field.zero) { out.Pad(fill, '0'); }
    for (INT32 i = 0; i < n; ++i) { out.Put(digits[i]); }
    if (field.left) { out.Pad(fill, ' '); }
}

// A null string prints as empty but is still padded to the width. Precision cuts before padding:
// "%5.2s" of "abc" gives three spaces and "ab".
void PutText(Writer& out, const Field& field, const char* s)
{
    INT32 n = 0;
    if (s != nullptr) {
        while (s[n] != '\0' && (field.precision < 0 || n < field.precision)) { ++n; }
    }
    const INT32 fill = field.width > n ? field.width - n : 0;
    if (!field.left) { out.Pad(fill, ' '); }
    for (INT32 i = 0; i < n; ++i) { out.Put(s[i]); }
    if (field.left) { out.Pad(fill, ' '); }
}

char SignOf(const Field& field, bool negative)
{
    if (negative) { return '-'; }
    if (field.plus) { return '+'; }
    return field.space ? ' ' : '\0';
}

}  // namespace

extern "C" INT32 SUL_Vsprintf(char* buf, const char* fmt, va_list args)
{
    Writer out(buf);
    while (*fmt != '\0') {
        if (*fmt != '%') {
            out.Put(*fmt++);
            continue;
        }
        // Kept because the default case below has to write the '%' back.
        const char* start = fmt++;
        Field field;
        // Flags may come in any order and repeat. A leading '0' is taken here, so in "%08d" the
        // width read next is 8.
        for (bool flag = true; flag;) {
            switch (*fmt) {
            case '-': field.left = true; ++fmt; break;
            case '+': field.plus = true; ++fmt; break;
            case ' ': field.space = true; ++fmt; break;
            case '0': field.zero = true; ++fmt; break;
            default: flag = false; break;
            }
        }
        field.width = ReadNumber(fmt);
        if (*fmt == '.') {
            ++fmt;
            field.precision = ReadNumber(fmt);
        }
        const char* modifiers = fmt;
        for (; *fmt == 'h' || *fmt == 'l'; ++fmt) { field.half = field.half || *fmt == 'h'; }
        const char conv = *fmt;
        // The format ended inside a conversion: the unfinished part is dropped, no argument is
        // read, and the text before it is still terminated.
        if (conv == '\0') { break; }
        ++fmt;
        switch (conv) {
        // Only the low seven bits are printed: 0xC1 comes out as 'A'.
        case 'c': out.Put(static_cast<char>(va_arg(args, int) & 0x7F)); break;
        case 'd':
        case 'i': {
            INT32 v = va_arg(args, INT32);
            // Keeps the low 16 bits with their sign: 98304 (0x18000) prints as -32768.
            if (field.half) { v = static_cast<INT16>(v); }
            // Negated as unsigned because the lowest value, -2147483648, has no positive INT32;
            // this gives 2147483648 without overflow.
            const UINT32 magnitude = v < 0 ? 0u - static_cast<UINT32>(v) : static_cast<UINT32>(v);
            PutNumber(out, field, magnitude, SignOf(field, v < 0), 10, false, "");
            break;
        }
        case 'u': PutNumber(out, field, va_arg(args, UINT32), '\0', 10, false, ""); break;
        case 'o': PutNumber(out, field, va_arg(args, UINT32), '\0', 8, false, ""); break;
        case 'x': PutNumber(out, field, va_arg(args, UINT32), '\0', 16, false, ""); break;
        case 'X': PutNumber(out, field, va_arg(args, UINT32), '\0', 16, true, ""); break;
        case 'p':
            // Prints the low 32 bits of the address only, which is all that Digits takes.
            PutNumber(out, field, static_cast<UINT32>(reinterpret_cast<uintptr_t>(va_arg(args, void*))), '\0', 16,
                      false, "0x");
            break;
        case 's': PutText(out, field, va_arg(args, const char*)); break;
        case '%': out.Put('%'); break;
        default:   // unknown: the '%', the modifiers seen and the character, as they stand
            out.Put(*start);
            // fmt already stands behind the conversion character, hence the - 1. Flags and width
            // are not repeated: "%5lq" prints "%lq", and no argument is consumed.
            for (const char* m = modifiers; m < fmt - 1; ++m) { out.Put(*m); }
            out.Put(conv);
            break;
        }
    }
    return out.Finish();
}

extern "C" INT32 SUL_StrVPrint(char* buf, const char* fmt, va_list args)
{
    return SUL_Vsprintf(buf, fmt, args);
}

extern "C" INT32 SUL_StrPrint(char* buf, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const INT32 n = SUL_Vsprintf(buf, fmt, args);
    va_end(args);
    return n;
}
