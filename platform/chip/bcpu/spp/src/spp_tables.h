// The coding tables of the signal processing, one row per coding type (spp_coding.h).
#pragma once

#include "cs_types.h"
#include "spal_code.h"
#include "spp_coding.h"

// Rows of the types with data (0-45); types 7-18 have empty rows.
constexpr UINT32 SPP_CS_ROW_QTY = 46;

struct SPP_CS_CONV_PARAM_T {
    UINT16 inBits;      // coder input bits without tail, 0: no convolutional code
    UINT16 codedBits;   // after puncturing
};

// AMR source step: class-1a bits, parity bits, class-1 bits (protected by the code).
struct SPP_CS_SRC_PARAM_T {
    UINT16 classA;
    UINT8 parity;
    UINT16 protectedBits;
};

// Where an AMR speech type's frame lies: codec mode, source step, frame size, class order and
// the in-band bits that come first.
struct SPP_AMR_LAYOUT_T {
    bool half;
    UINT8 mode;
    const SPP_CS_SRC_PARAM_T* src;
    UINT32 total;
    const UINT16* order;
    UINT32 inbandBits;
};
SPP_AMR_LAYOUT_T spp_AmrLayout(UINT8 type);   // types 28-41
inline bool spp_IsAmrSpeech(UINT8 type) { return type >= SPP_CS_AFS_SPEECH_122 && type < SPP_CS_AFS_SID_UPDATE; }

// Circuit data: the user's bits of one block by type 22-27 (TCH/H2.4 codes its 144 bits as two
// halves of 72). TCH/F4.8 takes them to the coder 15 at a time, each group followed by 4 zeros
// (the last 4 are the code's tail).
constexpr UINT16 SPP_DATA_BITS[6] = {144, 240, 72, 120, 240, 290};
constexpr UINT32 SPP_F48_GROUP = 15, SPP_F48_STRIDE = 19;
inline bool spp_IsCircuitData(UINT8 type) { return type >= SPP_CS_TCH_H24 && type <= SPP_CS_TCH_F144; }

extern "C" const UINT32 g_sppVitacPolyres[8];
extern "C" const SPAL_CRC_T g_sppCsCrcParam[SPP_CS_ROW_QTY];
extern "C" const SPP_CS_CONV_PARAM_T g_sppCsConvParam[SPP_CS_ROW_QTY];
extern "C" const SPAL_CONV_CODE_T g_sppVitacDecParam[SPP_CS_ROW_QTY];   // includes each row's puncturing
extern "C" const SPP_CS_SRC_PARAM_T g_sppCsSrcParam[18];               // types 28-45
extern "C" const SPAL_CRC_T g_sppEfrCrc;
extern "C" const SPAL_CRC_T g_sppFireCrc;

extern "C" const UINT16 g_sppInputLengthBitAfs[8];     // by codec mode 0-7
extern "C" const UINT16 g_sppInputLengthBitAhs[6];     // by codec mode 0-5
extern "C" const UINT16 g_sppConvOutLengthBitAhs[6];   // coded class-1 bits by codec mode

extern "C" const UINT16 g_sppMatrixFrInv[260];
extern "C" const UINT16 g_sppMatrixEfr2Inv[260];
extern "C" const UINT8 g_sppMatrixEfr1[65];
extern "C" const UINT16 g_sppMatrixHr[2][112];
extern "C" const UINT16* const g_sppAfsReorderTables[8];
extern "C" const UINT16* const g_sppAhsReorderTables[6];
extern "C" const UINT16 g_sppFrSidField[95];            // codec-order positions of the FR SID field
extern "C" const UINT16 g_sppEfrSidField[95];           // and of the EFR SID codeword

// In-band codewords of the AMR codec mode indication and request (TS 45.003 3.9.4.2, 3.10.4.2).
extern "C" const UINT8 g_sppIcAfsSpeech[4];    // 8 bits, first in bit 0
extern "C" const UINT8 g_sppIcAhsSpeech[4];    // 4 bits
// The 16-bit in-band codewords of SID and RATSCCH frames (TS 45.003 3.9.1.1), first bit in bit 0,
// and the 9-bit patterns that repeated make the identification marks of the SID frames.
extern "C" const UINT16 g_sppIcSidRatscch[4];
extern "C" const UINT16 g_sppImAfsSid;   // AFS SID_FIRST and SID_UPDATE
extern "C" const UINT16 g_sppImAhsSid;   // AHS SID_UPDATE
extern "C" const UINT16 g_sppImRatscch;  // RATSCCH frames (AFS) and the AHS RATSCCH marker
constexpr UINT32 SPP_IM_PERIOD = 9;
// The USF precoding of CS-2/CS-3 (6 bits) and CS-4 (12 bits), first bit in bit 0.
extern "C" const UINT8 g_sppUsfCs23[8];
extern "C" const UINT16 g_sppUsfCs4[8];

extern "C" const UINT32 g_sppPunctRach11[2];
extern "C" const UINT32 g_sppPunctCs2[19];
extern "C" const UINT32 g_sppPunctCs3[22];
extern "C" const UINT32 g_sppPunctHr[10];
extern "C" const UINT32 g_sppPunctF96[16];
extern "C" const UINT32 g_sppPunctF144[19];
extern "C" const UINT32 g_sppPunctAfs122[16];
extern "C" const UINT32 g_sppPunctAfs102[21];
extern "C" const UINT32 g_sppPunctAfs795[17];
extern "C" const UINT32 g_sppPunctAfs74[15];
extern "C" const UINT32 g_sppPunctAfs67[18];
extern "C" const UINT32 g_sppPunctAfs59[17];
extern "C" const UINT32 g_sppPunctAfs515[18];
extern "C" const UINT32 g_sppPunctAfs475[17];
extern "C" const UINT32 g_sppPunctAhs795[9];
extern "C" const UINT32 g_sppPunctAhs74[9];
extern "C" const UINT32 g_sppPunctAhs67[8];
extern "C" const UINT32 g_sppPunctAhs59[7];
extern "C" const UINT32 g_sppPunctAhs515[10];
extern "C" const UINT32 g_sppPunctAhs475[9];
