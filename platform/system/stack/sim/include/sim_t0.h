// Pieces of the T=0 engine that judge what the card said: the answer to reset and the status
// words.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    u8 TA1;                              // the rate asked for in an enhanced PPS
    u8 CategoryInd;                      // 1: historical bytes in COMPACT-TLV (a UICC)
    u8 ApplicationSelectByFullDf, ApplicationSelectByPartialDf, EfDirPresent, EfAtrPresent;
    u8 DfSelectByFullDf, DfSelectByPartialDf, DfSelectByPath, DfSelectByFileID;
    u8 SfiSupport, RecordNumberSupport, RecordIDSupport;
    u8 WorkWaitingInteger;               // TC2; 0 when absent
} SimATRPara_t;

typedef enum { SIM_ATR_ACCEPTED = 0, SIM_ATR_ERROR = 1, SIM_ATR_STANDARD_PPS = 2, SIM_ATR_ENHANCED_PPS = 3 } SimAtrResult_t;

// `convention` judges TS (the physical layer's pal_SetTS: TRUE when TS must be read again).
SimAtrResult_t sim_AnalyzeATR(const u8* atr, u16 nbReceived, SimATRPara_t* para, BOOL (*convention)(u8 ts));
// The enhanced PPS for a TA1: FF 10 TA1 PCK.
void sim_EnhancedPps(u8 ta1, u8 pps[4]);

typedef enum { RIGHT = 0, ERROR_RETRY = 1, ERROR_NO_RETRY = 2 } SimAnswerState_t;

typedef struct {
    u8 Sw1, Sw2;
    u8 GetResponseLength;     // set for 9E xx and 9F xx
    u16 FetchLength;          // set for 91 xx (256 for 91 00)
} SimStatus_t;

// Classifies the status; rewrites 60 and 93 as the engine expects and, with `flag` 1, an
// unknown status as FF FF.
SimAnswerState_t sim_TestSW1SW2(SimStatus_t* status, u8 flag);

#ifdef __cplusplus
}
#endif
