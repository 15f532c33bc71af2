// AES-128 in ECB mode with PKCS#7 padding, for the cell-location call and the IoT cloud client.
// The S-boxes are shared module state on the SDK heap: aesInit before use, aesDestroy after;
// aesDestroy must not run while another task encrypts or decrypts. The key is always the first
// 16 bytes at `key`.
#pragma once

#include <cstdint>

constexpr std::uint32_t kAesBlock = 16;

// Fills the S-boxes unless they are already there.
extern "C" void aesInit(void);
// Encrypts `len` bytes (1 or more) into `out`, which holds `len` rounded up to the next multiple
// of 16, plus a whole block when `len` is one already; returns that length, 0 for a missing
// argument, a length of 0, no S-boxes or no memory.
extern "C" uint32_t aesECB128Encrypt(uint8_t* in, uint8_t* out, uint8_t* key, uint32_t len);
// Decrypts `len` bytes (a multiple of 16) into `out` and returns the length without the padding;
// a text whose end is no PKCS#7 padding keeps its whole length. 0 for a missing argument, a
// length of 0 or not a multiple of 16, no S-boxes or no memory.
extern "C" uint32_t aesECB128Decrypt(uint8_t* in, uint8_t* out, uint8_t* key, uint32_t len);
// Frees the S-boxes.
extern "C" void aesDestroy(void);

// The encrypted length of a `len`-byte text.
constexpr std::uint32_t AesPaddedLength(std::uint32_t len) { return (len / kAesBlock + 1) * kAesBlock; }
