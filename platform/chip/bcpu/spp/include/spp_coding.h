// Channel coding of the BCPU's signal processing: one coding type per channel and frame kind,
// block decoding and encoding on the accelerators, deinterleaving. Blocks are packed bits
// (32-bit words, first bit in bit 0); soft bits are sign-magnitude bytes (bit 7 the hard
// decision, bits 0-6 the confidence).
#pragma once

#include "cs_types.h"
#include "spp_types.h"

// Coding types (spp_GetChannelType).
enum : UINT8 {
    SPP_CS_RACH8 = 0, SPP_CS_RACH11 = 1, SPP_CS_SCH = 2, SPP_CS_CS1 = 3, SPP_CS_CS2 = 4, SPP_CS_CS3 = 5,
    SPP_CS_CS4 = 6,
    SPP_CS_TCH_HS = 19, SPP_CS_TCH_FS = 20, SPP_CS_TCH_EFS = 21,
    SPP_CS_TCH_H24 = 22, SPP_CS_TCH_H48 = 23, SPP_CS_TCH_F24 = 24, SPP_CS_TCH_F48 = 25, SPP_CS_TCH_F96 = 26,
    SPP_CS_TCH_F144 = 27,
    SPP_CS_AFS_SPEECH_122 = 28,   // 28-35: AFS speech, codec modes 7 down to 0
    SPP_CS_AHS_SPEECH_795 = 36,   // 36-41: AHS speech, codec modes 5 down to 0
    SPP_CS_AFS_SID_UPDATE = 42, SPP_CS_AFS_RATSCCH = 43, SPP_CS_AHS_SID_UPDATE = 44, SPP_CS_AHS_RATSCCH_DATA = 45,
    SPP_CS_AFS_SID_FIRST = 46, SPP_CS_AFS_ONSET = 47,
    SPP_CS_AHS_KIND_1 = 48,       // 48-52: AHS frame kinds 1-5
    SPP_CS_AHS_SID_UPDATE_INH = 48, SPP_CS_AHS_SID_FIRST_P1 = 49, SPP_CS_AHS_SID_FIRST_P2 = 50,
    SPP_CS_AHS_SID_FIRST_INH = 51, SPP_CS_AHS_ONSET = 52,
    SPP_CS_AHS_RATSCCH_MARKER = 53,
    SPP_CS_QTY = 54,
    SPP_CS_NONE = 255,            // a mode or frame kind with no coding type
};

// Block decoding result: SPP_N_BLOCK_RESULT_T (spp_types.h).
enum : UINT8 { SPP_BFI_GOOD = 0, SPP_BFI_BAD = 1, SPP_BFI_CORRECTED = 2 };
enum : UINT8 { SPP_SID_SPEECH = 0, SPP_SID_INVALID = 1, SPP_SID_VALID = 2 };

// Interleaving kinds (the interleaver unit's, bb_accel.h): 0 control and packet blocks over 4
// bursts, 1 TCH/F speech, FACCH/F and TCH/F2.4 over 8, 2 FACCH/H over 6, 3 TCH/H speech (228
// bits) over 4, 4 the other circuit-data channels over 22 (a buffer of 24 positions).
enum : UINT8 { SPP_ITLV_BLOCK = 0, SPP_ITLV_TCH_F = 1, SPP_ITLV_FACCH_H = 2, SPP_ITLV_TCH_H = 3, SPP_ITLV_DATA = 4 };

// mode: the TCH mode byte in bits 0-7 and the packet coding scheme in bits 8-9; kind: the AMR
// frame kind; codecMode: the AMR codec mode 0-7. SPP_CS_NONE when nothing matches.
constexpr UINT16 SPP_MODE_CS_SHIFT = 8;
extern "C" UINT8 spp_GetChannelType(UINT16 mode, UINT8 kind, UINT8 codecMode);

// Words of the decoder's work area.
constexpr UINT32 SPP_DECODE_WORK_WORDS = 96;

// Decodes one deinterleaved block (456 soft bits, 228 for half-rate speech) into outBlock
// (at most 14 words). A circuit-data block is the user's bits (TCH/F9.6 and TCH/H4.8 240,
// TCH/F4.8 120, TCH/F2.4 72, TCH/H2.4 144, TCH/F14.4 290) and carries no check: Bfi stays 0. usf: the uplink state flag decoded beforehand, placed at the start of a
// CS-2 to CS-4 block (255, not decoded: the block's own precoded USF bits are read instead).
// A type with no decoding path reports a bad block.
extern "C" void spp_DecodeBlock(const UINT8* softBits, UINT16 mode, UINT8 kind, UINT8 codecMode, UINT32* outBlock,
                                UINT8 usf, UINT32* work, SPP_N_BLOCK_RESULT_T* result);

// The same for a coding type the caller knows (the SCH: 78 soft bits, 25 bits out).
extern "C" void spp_DecodeCodingType(UINT8 type, const UINT8* softBits, UINT32* outBlock, UINT8 usf, UINT32* work,
                                     SPP_N_BLOCK_RESULT_T* result);

// Encodes one block and interleaves it into the transmit interleaving buffer (4 words per burst
// position) at the block offset. inband: the AMR in-band identifier (0-3) of the frame; a
// SID_UPDATE carries the codec mode request in bits 0-1 and the indication in bits 2-3. The
// AMR frames without speech: the full-rate SID_FIRST is the first half of the block at the
// offset, an ONSET the second half of the block at the offset given (the one before the speech
// that follows), a SID_UPDATE fills the 4 bursts from the offset (half rate too), and so does a
// full-rate RATSCCH frame (its identifiers as a SID_UPDATE's); the half-rate RATSCCH marker and
// RATSCCH data each fill the block at the offset; the message of a SID_UPDATE or RATSCCH frame
// is 35 bits.
// FALSE, with the buffer untouched, for a type with no encoding path.
extern "C" [[nodiscard]] BOOL spp_EncodeBlock(const UINT32* in, UINT16 mode, UINT8 kind, UINT8 codecMode, UINT8 inband,
                                              UINT8 itlvKind, UINT8 blockOffset, UINT32* itlvBuffer);

// Gathers one block's soft bits from the receive interleaving buffer (128 bytes per burst
// position): 456 soft bits, 228 for kind SPP_ITLV_TCH_H.
extern "C" void spp_DeinterleaveBlock(const UINT8* buffer, UINT8 kind, UINT8 offset, UINT8* out);

// Class reordering, checks and SID of a full-rate or enhanced full-rate speech frame whose
// class-1 bits have been decoded (u: the convolutional decoder's 185 bits); out receives the
// frame in codec order. Sets Bfi and Voc_Sid.
extern "C" void spp_ReorderFR_EFR(const UINT32* u, const UINT8* class2Soft, BOOL efr, UINT32* out,
                                  SPP_N_BLOCK_RESULT_T* result);

// AMR in-band data: the codeword kinds (8-bit speech codewords of AFS, 4-bit of AHS, 16-bit of
// the SID and RATSCCH frames), each of 4 identifiers.
enum : UINT8 { SPP_AMR_IC_AFS_SPEECH = 0, SPP_AMR_IC_AHS_SPEECH = 1, SPP_AMR_IC_SID_RATSCCH = 2 };
constexpr UINT8 SPP_AMR_IC_QTY = 4;
constexpr UINT8 SPP_AMR_IC_UNKNOWN = 255;

// The in-band identifier (0-3) whose codeword the soft bits (first bit first) match best, or
// SPP_AMR_IC_UNKNOWN when its correlation does not exceed 7/8 of the bits' total confidence.
extern "C" UINT8 spp_GetAmrIc(UINT8 kind, const UINT8* softBits);

// How well the soft bits carry identifier id: errors = hard bits that differ from its codeword
// (all of them for an id above 3); returns the correlation, 0 when negative, scaled down by the
// codeword length (0 for an id above 3).
extern "C" UINT8 spp_GetAmrMetric(UINT8 kind, UINT8 id, const UINT8* softBits, UINT8* errors);

// The kind of a received AMR block from its marks (SID and RATSCCH frames' identification marks,
// an ONSET's repeated codeword), and its in-band identifier: of the mark's codeword for a SID or
// RATSCCH frame or an ONSET, of the speech codeword otherwise (SPP_AMR_IC_UNKNOWN when
// unreadable). Full rate: the deinterleaved 456 soft bits of a block, whose first half carries a
// SID_FIRST's mark and whose second half a SID_UPDATE's or RATSCCH frame's mark (its message is
// the first half of the block 4 bursts on) or an ONSET. Half rate: the 228 soft bits; the RATSCCH
// marker's, SID_UPDATE's and SID_FIRST_P1's marks over the block, the inhibited SID frames' marks
// and the ONSET's repeated codeword over its odd half (the block before speech), SID_FIRST_P2's
// over its even half, else speech (or the RATSCCH data after a marker, which the caller knows).
// inband2: the second identifier of a frame that carries two (SPP_AMR_IC_UNKNOWN here: the
// message's identifier is read with the message).
enum : UINT8 { SPP_AFS_KIND_SID_UPDATE = 0, SPP_AFS_KIND_SID_FIRST = 1, SPP_AFS_KIND_ONSET = 2, SPP_AFS_KIND_SPEECH = 3,
               SPP_AFS_KIND_RATSCCH = 4 };
enum : UINT8 { SPP_AHS_KIND_SID_UPDATE = 0, SPP_AHS_KIND_SID_UPDATE_INH = 1, SPP_AHS_KIND_SID_FIRST_P1 = 2,
               SPP_AHS_KIND_SID_FIRST_P2 = 3, SPP_AHS_KIND_SID_FIRST_INH = 4, SPP_AHS_KIND_ONSET = 5,
               SPP_AHS_KIND_SPEECH = 6, SPP_AHS_KIND_RATSCCH_MARKER = 7,
               SPP_AHS_KIND_RATSCCH_DATA = 8 };   // encoded only: the marker search gives it as speech
extern "C" UINT8 spp_SearchAmrMarker(const UINT8* softBits, UINT8* inband, UINT8* inband2, BOOL half);
