// Records and decoders of the RR information elements used by the immediate-assignment
// family and the dedicated-mode messages (TS 44.018 10.5.2). Each decoder reads the IE's
// value part from BitOffset within Length bits and returns the bits it read, or -1 when
// Length is too short for it.
#pragma once

#include "cs_types.h"

// Channel Description, 10.5.2.5 (3 octets).
struct c_TChDesc {
    UINT16 ARFCN;       // 10 bits, when H is 0
    UINT8 ChType;       // channel type and TDMA offset, 5 bits
    UINT8 TN;           // 3 bits
    UINT8 TSC;          // 3 bits
    UINT8 H;            // 1: hopping (MAIO and HSN), 0: single ARFCN
    UINT8 MAIO;
    UINT8 MAIO_Present;
    UINT8 HSN;
    UINT8 HSN_Present;
    UINT8 spare_Present;
    UINT8 ARFCN_Present;
};

// Starting Time, 10.5.2.38 (16 bits).
struct c_TStartingTime {
    UINT8 T1;  // 5 bits
    UINT8 T3;  // 6 bits
    UINT8 T2;  // 5 bits
};

// Request Reference, 10.5.2.30: the access the network answers.
struct c_TReqRef {
    UINT8 RA;
    c_TStartingTime Time;
};

// Dedicated mode or TBF, 10.5.2.25b (half octet; its first bit is spare).
struct c_TDedicatedModeOrTbf {
    UINT8 TMA;
    UINT8 Downlink;
    UINT8 TBF;
};

// Cell Description, 10.5.2.2.
struct c_TCellDesc {
    UINT8 ArfcnH;  // BCCH ARFCN, high 2 bits
    UINT8 Bsic;    // NCC and BCC, 6 bits
    UINT8 ArfcnL;  // BCCH ARFCN, low 8 bits
};

// Power Command, 10.5.2.28, and Power Command and access type, 10.5.2.28a.
struct c_TPowerCommand {
    UINT8 FPC;
    UINT8 PowerLevel;  // 5 bits
};
struct c_TPowerCommandAccType {
    UINT8 ATC;
    UINT8 FPC;
    UINT8 PowerLevel;
};

// Synchronization Indication, 10.5.2.39 (half octet).
struct c_TSynchInd {
    UINT8 NCI;
    UINT8 ROT;
    UINT8 SI;  // 2 bits
};

// Cipher Mode Setting, 10.5.2.9 (half octet).
struct c_TCipherModeSetting {
    UINT8 AlgorithmId;  // 3 bits
    UINT8 SC;
};

// Frequency Channel Sequence, 10.5.2.12: lowest ARFCN and up to 16 4-bit skips.
struct c_TSkip {
    UINT8 data[16];
    INT32 items;
};
struct c_TFrqChnSeq {
    UINT8 LowestARFCN;  // 7 bits
    c_TSkip Skip;
};

// Frequency List, 10.5.2.13, and Cell Channel Description, 10.5.2.1b. Bit-map formats
// point into the received message, which must stay in place while the record is used;
// range formats keep their W(i) values for RR's frequency list decoder.
enum TPRESENT_c_FrequencyList : UINT8 {
    U_c_FrequencyList_NONE = 0,
    U_c_FrequencyList_BitMap0 = 1,
    U_c_FrequencyList_VarBitMap = 2,
    U_c_FrequencyList_Range = 3,
};
struct c_FrequencyList_BitMap0 {
    const UINT8* BitMap;  // octet holding the first bit of the list
    INT32 Offset;         // bit offset within that octet
};
struct c_FrequencyList_VarBitMap {
    const UINT8* BitMap;
    INT32 Offset;
    UINT16 OrigARFCN;
};
constexpr int COD_MAX_W = 266;
struct c_FrequencyList_Range_Wi {
    UINT32 data[COD_MAX_W];
    INT32 items;
};
struct c_FrequencyList_Range {
    UINT16 OrigARFCN;  // for range 1024: the F0 bit
    c_FrequencyList_Range_Wi Wi;
};
struct c_FrequencyList {
    TPRESENT_c_FrequencyList Present;
    union {
        c_FrequencyList_BitMap0 BitMap0;
        c_FrequencyList_VarBitMap VarBitMap;
        c_FrequencyList_Range Range;
    } u;
};
struct c_TFrqList {
    INT32 Format;      // 0 bit map 0, 1 variable bit map, 1024, 512, 256 or 128
    INT32 ListLength;  // value length in bits
    c_FrequencyList List;
};

extern "C" {
long DECODE_c_TChDesc(const UINT8* Buffer, long BitOffset, c_TChDesc* Destin, long Length);
long DECODE_c_TReqRef(const UINT8* Buffer, long BitOffset, c_TReqRef* Destin, long Length);
long DECODE_c_TStartingTime(const UINT8* Buffer, long BitOffset, c_TStartingTime* Destin, long Length);
long DECODE_c_TDedicatedModeOrTbf(const UINT8* Buffer, long BitOffset, c_TDedicatedModeOrTbf* Destin,
                                  long Length);
long DECODE_c_TCellDesc(const UINT8* Buffer, long BitOffset, c_TCellDesc* Destin, long Length);
long DECODE_c_TPowerCommand(const UINT8* Buffer, long BitOffset, c_TPowerCommand* Destin, long Length);
long DECODE_c_TPowerCommandAccType(const UINT8* Buffer, long BitOffset, c_TPowerCommandAccType* Destin,
                                   long Length);
long DECODE_c_TSynchInd(const UINT8* Buffer, long BitOffset, c_TSynchInd* Destin, long Length);
long DECODE_c_TCipherModeSetting(const UINT8* Buffer, long BitOffset, c_TCipherModeSetting* Destin,
                                 long Length);
// 8 bits and the skips; -1 when the skips fail.
long DECODE_c_TFrqChnSeq(const UINT8* Buffer, long BitOffset, c_TFrqChnSeq* Destin, long Length);
// 4-bit entries while bits remain, at most 16.
long DECODE_c_TSkip(const UINT8* Buffer, long BitOffset, c_TSkip* Destin, long Length);
// The whole value (Length), or -1 when it holds no format.
long DECODE_c_TFrqList(const UINT8* Buffer, long BitOffset, c_TFrqList* Destin, long Length);

void SETITEMS_c_TSkip(c_TSkip* sp, INT32 n);
}
