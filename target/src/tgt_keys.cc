// This board's keypad: the key codes are the characters on the keys.
#include "tgt_keys.h"

#include <algorithm>
#include <iterator>
#include <array>

namespace {
constexpr UINT8 kOnOffIndex = 255;
constexpr UINT8 kOnOffCode = 80;
constexpr UINT8 kOutOfMapCode = 64;

// Every index starts as TGT_KEY_NONE and the pairs then overwrite theirs, so the gaps keep 88. It
// runs at compile time, where an index above 63 would stop the build.
constexpr std::array<UINT8, TGT_KEY_MAP_SIZE> MakeKeyMap()
{
    std::array<UINT8, TGT_KEY_MAP_SIZE> map {};
    map.fill(TGT_KEY_NONE);
    // The used indexes lie in groups of eight: 0 to 4, 8 to 12, 16 to 20, 24 to 28, and 33.
    constexpr std::pair<UINT8, UINT8> kKeys[] = {
        {0, '*'}, {1, '7'}, {2, '4'}, {3, '1'}, {4, '^'}, {8, '0'}, {9, '8'}, {10, '5'}, {11, '2'}, {12, 'V'},
        {16, '#'}, {17, '9'}, {18, '6'}, {19, '3'}, {20, '>'}, {24, 'S'}, {25, ']'}, {26, 'C'}, {27, 'M'}, {28, '<'},
        {33, '['},
    };
    for (const auto& [index, code] : kKeys) { map[index] = code; }
    return map;
}
constexpr std::array<UINT8, TGT_KEY_MAP_SIZE> g_tgtKeyMap = MakeKeyMap();
// Fails the build if the character literals do not have their ASCII values.
static_assert(g_tgtKeyMap[0] == 42 && g_tgtKeyMap[4] == 94 && g_tgtKeyMap[33] == 91 && g_tgtKeyMap[63] == TGT_KEY_NONE);

constexpr UINT8 g_tgtKeyBootDownload[] = {'0', 'M'};       // both held
constexpr UINT8 g_tgtKeyBootUsbDownload[] = {'M'};
static_assert(g_tgtKeyBootDownload[0] == 48 && g_tgtKeyBootDownload[1] == 77);
}  // namespace

extern "C" UINT8 tgt_GetKeyCode(UINT8 key)
{
    // Tested before the range check, which would otherwise turn 255 into 64.
    if (key == kOnOffIndex) { return kOnOffCode; }
    if (key >= TGT_KEY_MAP_SIZE) { return kOutOfMapCode; }
    return g_tgtKeyMap[key];
}

extern "C" UINT8 tgt_GetKeyMapIndex(UINT8 keyCode)
{
    // The search stops at the first match, so 88 gives 5, the first empty index. The on/off key's
    // 80 is not in the map and gives 255.
    const auto at = std::find(g_tgtKeyMap.begin(), g_tgtKeyMap.end(), keyCode);
    return at == g_tgtKeyMap.end() ? TGT_KEY_INDEX_NONE : static_cast<UINT8>(at - g_tgtKeyMap.begin());
}

extern "C" void tgt_GetBootDownloadKeyList(const UINT8** ppList, UINT32* pLen)
{
    *ppList = g_tgtKeyBootDownload;
    *pLen = std::size(g_tgtKeyBootDownload);
}

extern "C" void tgt_GetBootUsbDownloadKeyList(const UINT8** ppList, UINT32* pLen)
{
    *ppList = g_tgtKeyBootUsbDownload;
    *pLen = std::size(g_tgtKeyBootUsbDownload);
}
