// The MPEG player's look for the first frame of a file: an MP3 frame header, or
// for AAC an ADIF header or an ADTS frame of the low-complexity profile, past
// any ID3v2 tags.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0 when the 32-bit MP3 frame header can start a frame this player decodes
// (Layer II or III), else -1.
INT32 mpeg_mpa_check_header(UINT32 head);

// Scans `file` from its current position (the file's start), using `buffer` of
// `size` bytes (at least 4608) as scratch, for the first frame of `mode`
// (MMC_MP3_DECODE or MMC_AAC_DECODE). The file offset of that frame, the file
// positioned there; -1 when there is none.
INT32 mpeg_stream_error_check(INT32 file, INT32 mode, UINT8 *buffer,
                              UINT32 size);

#ifdef __cplusplus
}

// The bytes of the ADIF header at `p` (of `n` bytes) up to its first raw data
// block; 0 when `p` holds no whole ADIF header.
UINT32 AdifHeaderBytes(const UINT8 *p, UINT32 n);
#endif
