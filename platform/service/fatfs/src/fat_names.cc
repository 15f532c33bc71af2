// Names: long-name and 8.3 checks and conversions, the short-name checksum, wildcard matching
// and the whole-path check.
#include "fat_internal.h"

namespace {

// The set is read as unsigned bytes up to its terminator, so 0 and characters above 0xFF are never
// found in it.
bool oneOf(UINT16 c, const char* set)
{
    for (; *set != 0; ++set) {
        if (c == UINT8(*set)) { return true; }
    }
    return false;
}

}  // namespace

extern "C" UINT16 fat_wtoupper(UINT16 c) { return UINT16(c >= 'a' && c <= 'z' ? c - 0x20 : c); }

extern "C" UINT32 tcslen(const UINT16* s)
{
    UINT32 n = 0;
    while (s[n] != 0) { ++n; }
    return n;
}

// Takes a single component, not a path: both separators are refused along with the wildcards.
extern "C" BOOL fat_is_long_name_valid(const UINT16* name)
{
    if (name == nullptr) { return FALSE; }
    const UINT32 n = tcslen(name);
    if (n == 0 || n > FAT_NAME_MAX) { return FALSE; }
    for (UINT32 i = 0; i < n; ++i) {
        const UINT16 c = name[i];
        if ((c < 0x20 && c != 0x05) || oneOf(c, "\"*/:<>?\\|")) { return FALSE; }
    }
    return TRUE;
}

// Fills an 11-byte field, eight for the base and three for the extension, blank padded and without
// the dot: "readme.txt" becomes "README  TXT". On an error the caller's buffer may already be
// partly written.
extern "C" INT32 NameUser2Fat(const char* user, UINT8* fat)
{
    if (user == nullptr || fat == nullptr) { return ERR_FAT_PARAM_ERROR; }
    const size_t n = std::strlen(user);
    if (n == 0 || n > 12 || UINT8(user[0]) <= 0x20) { return ERR_FAT_PARAM_ERROR; }
    std::memset(fat, ' ', 11);
    size_t base = 0, ext = 0;
    bool dot = false;
    for (size_t i = 0; i < n; ++i) {
        const UINT8 c = UINT8(user[i]);
        if (c == '.') {
            if (dot) { return ERR_FAT_PARAM_ERROR; }
            dot = true;
            continue;
        }
        if (c < 0x20 || oneOf(c, "\"*+,/:;<=>?[\\]|")) { return ERR_FAT_PARAM_ERROR; }
        if (!dot) {
            if (base == 8) { return ERR_FAT_PARAM_ERROR; }
            fat[base++] = UINT8(fat_wtoupper(c));
        } else {
            if (ext == 3) { return ERR_FAT_PARAM_ERROR; }
            fat[8 + ext++] = UINT8(fat_wtoupper(c));
        }
    }
    return base == 0 ? ERR_FAT_PARAM_ERROR : 0;
}

// The caller's buffer must hold 13 bytes: 8 + 1 + 3 and the terminator. Bit 0x08 of ntRes
// lowercases the base and 0x10 the extension, so "README  TXT" with 0x08 gives "readme.TXT".
extern "C" void NameFat2User(const UINT8* fat, char* user, UINT8 ntRes)
{
    auto lower = [](UINT8 c, bool on) { return char(on && c >= 'A' && c <= 'Z' ? c + 0x20 : c); };
    size_t n = 0;
    for (size_t i = 0; i < 8 && fat[i] != ' '; ++i) {
        // A stored 0x05 stands for 0xE5 here, because 0xE5 as the first byte marks a free slot.
        const UINT8 c = (i == 0 && fat[i] == 0x05) ? 0xE5 : fat[i];
        user[n++] = lower(c, ntRes & 0x08);
    }
    if (fat[8] != ' ') {
        user[n++] = '.';
        for (size_t i = 8; i < 11 && fat[i] != ' '; ++i) { user[n++] = lower(fat[i], ntRes & 0x10); }
    }
    user[n] = 0;
}

extern "C" UINT8 fat_checksum(const UINT8* shortName)
{
    UINT8 sum = 0;
    // Rotates the sum right by one bit and adds the next byte, modulo 256: 0x01 turns into 0x80,
    // and adding 'A' gives 0xC1.
    for (int i = 0; i < 11; ++i) { sum = UINT8(((sum & 1) << 7) + (sum >> 1) + shortName[i]); }
    return sum;
}

static bool matchFrom(const UINT16* name, const UINT16* pat)
{
    for (; *pat != 0; ++pat, ++name) {
        if (*pat == '*') {
            while (pat[1] == '*') { ++pat; }
            // The star is tried at each tail of the name: for "ab.c" and "*.c", the tails "ab.c"
            // and "b.c" fail and ".c" matches. The empty tail is tried too, so a final star takes
            // whatever is left.
            for (const UINT16* rest = name;; ++rest) {
                if (matchFrom(rest, pat + 1)) { return true; }
                if (*rest == 0) { return false; }
            }
        }
        if (*name == 0) { return false; }
        if (*pat != '?' && fat_wtoupper(*pat) != fat_wtoupper(*name)) { return false; }
    }
    return *name == 0;
}

// Returns 1 for a match and 2 for none; a name that itself holds a wildcard counts as no match.
extern "C" INT32 pattern_match(const UINT16* name, const UINT16* pattern)
{
    for (const UINT16* p = name; *p != 0; ++p) {
        if (*p == '*' || *p == '?') { return 2; }
    }
    return matchFrom(name, pattern) ? 1 : 2;
}

extern "C" BOOL is_file_name_valid(const UINT16* path, BOOL bIgnoreBaseName)
{
    if (path == nullptr || path[0] == 0) { return FALSE; }
    UINT32 separators = 0, compLen = 0;
    bool wildInComp = false, wildBefore = false;
    for (const UINT16* p = path; *p != 0; ++p) {
        if (oneOf(*p, "\":<>|")) { return FALSE; }
        if (*p == '/' || *p == '\\') {
            if (++separators > 16) { return FALSE; }
            wildBefore = wildBefore || wildInComp;
            wildInComp = false;
            compLen = 0;
            continue;
        }
        if (++compLen > FAT_NAME_MAX) { return FALSE; }
        if (*p == '*' || *p == '?') { wildInComp = true; }
    }
    const UINT16 last = path[tcslen(path) - 1];
    const bool endsInSeparator = last == '/' || last == '\\';
    if (wildBefore) { return FALSE; }              // wildcards only in the last component
    if ((wildInComp || endsInSeparator) && !bIgnoreBaseName) { return FALSE; }
    return TRUE;
}
