// The board's keypad: which key sits at each keypad index, and the download keys.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TGT_KEY_MAP_SIZE   64
#define TGT_KEY_NONE       88    // a keypad index with no key
#define TGT_KEY_INDEX_NONE 255   // tgt_GetKeyMapIndex: the code is on no key

// The key code at a keypad index: 80 for index 255 (the on/off key), 64 above 63.
UINT8 tgt_GetKeyCode(UINT8 key);
// The first keypad index whose key has the code, TGT_KEY_INDEX_NONE when none has.
UINT8 tgt_GetKeyMapIndex(UINT8 keyCode);
// Key codes that, all held at start, enter the download monitor.
void tgt_GetBootDownloadKeyList(const UINT8** ppList, UINT32* pLen);
void tgt_GetBootUsbDownloadKeyList(const UINT8** ppList, UINT32* pLen);

#ifdef __cplusplus
}
#endif
