// Ciphering of normal bursts with the frame's A5 key stream (TS 43.020): A5/1 and A5/2 on the A5
// unit, A5/3 through the operations registered by spp_CipherA53Open.
#pragma once

#include "cs_types.h"

extern "C" void spp_CipherCountInit(UINT32 count);
// algo 0 A5/1, 1 A5/2, 2 A5/3; 0 when started, 255 when the unit is busy or A5/3 is not open.
extern "C" UINT8 spp_CipherStart(UINT8 algo);
extern "C" void spp_CipherCipherNb(const UINT32* in, UINT32* out);   // 114 packed bits, uplink
extern "C" void spp_CipherDecipherNb(const UINT8* in, UINT8* out);   // 114 soft bits, downlink
extern "C" void spp_CipherA53Open(void (*countInit)(UINT32), void (*cipher)(const UINT32*, UINT32*),
                                  void (*decipher)(const UINT8*, UINT8*));
