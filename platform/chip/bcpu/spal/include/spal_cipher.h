// Cipher unit driver: key streams of A5/1, A5/2 and A5/3 for one frame. The key (Kc) is loaded
// by the main processor. A normal burst's 114 data bits are XORed with the stream: the uplink
// stream ciphers, the downlink stream deciphers.
#pragma once

#include "cs_types.h"

constexpr UINT8 SPAL_CIPHER_BUSY = 255;

extern "C" void spal_CipherCountInit(UINT32 count);
// algo 0 A5/1, 1 A5/2; 0 when started, SPAL_CIPHER_BUSY when the unit is still busy.
extern "C" UINT8 spal_CipherStart(UINT8 algo);
extern "C" void spal_CipherCipherNb(const UINT32* in, UINT32* out);     // 114 packed bits
extern "C" void spal_CipherDecipherNb(const UINT8* in, UINT8* out);     // 114 soft bits
extern "C" void spal_CipherA53CountInit(UINT32 count);
extern "C" UINT8 spal_CipherA53Start(void);
extern "C" void spal_CipherCipherA53Nb(const UINT32* in, UINT32* out);
extern "C" void spal_CipherDecipherA53Nb(const UINT8* in, UINT8* out);
