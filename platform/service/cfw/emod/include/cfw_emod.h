// The framework's engineering mode: the IMEI as the factory data holds it, and the
// cell-information test, which keeps the latest serving-cell and neighbour reports of the stack
// for the application to read on each EV_CFW_TSM_INFO_IND.
#pragma once

#include "cfw_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CFW_TSM_NEIGHBOR_MAX 6u

typedef struct {
    BOOL nServingCell;
    BOOL nNeighborCell;
} CFW_TSM_FUNCTION_SELECT;

typedef struct {
    UINT16 nTSM_Arfcn;
    UINT8 nTSM_LAI[5];
    UINT8 nTSM_RAC;
    UINT8 nTSM_CellID[2];
    UINT8 nTSM_Bsic;
    BOOL nTSM_BCCHDec;
    UINT8 nTSM_NetMode;
    UINT8 nTSM_AvRxLevel;
    UINT8 nTSM_MaxTxPWR;
    INT8 nTSM_C1Value;
    UINT8 nTSM_BER;
    UINT8 nTSM_TimeADV;
    UINT8 nTSM_CCCHconf;
    UINT8 nTSM_RxQualFull;
    UINT8 nTSM_RxQualSub;
    INT16 nTSM_C2;
    UINT8 nTSM_CurrChanType;
    UINT32 nTSM_CurrChanMode;
    UINT8 nTSM_CurrBand;
    UINT8 nTSM_MaxRetrans;
    UINT8 nTSM_BsAgBlkRes;
    UINT8 nTSM_AC[2];
    UINT8 nTSM_RxLevAccMin;
    BOOL bTSM_EC;
    BOOL bTSM_SI7_8;
    BOOL bTSM_ATT;
} CFW_TSM_CURR_CELL_INFO;

typedef struct {
    UINT16 nTSM_Arfcn;
    UINT8 nTSM_Bsic;
    BOOL nTSM_BCCHDec;
    UINT8 nTSM_AvRxLevel;
    UINT8 nTSM_RxLevAM;
    UINT8 nTSM_MaxTxPWR;
    INT8 nTSM_C1Value;
    UINT8 nTSM_LAI[5];
    UINT8 nTSM_CellID[2];
} CFW_TSM_NEIGHBOR_CELL_INFO;

typedef struct {
    UINT8 nTSM_NebCellNUM;
    CFW_TSM_NEIGHBOR_CELL_INFO nTSM_NebCell[CFW_TSM_NEIGHBOR_MAX];
} CFW_TSM_ALL_NEBCELL_INFO;

// The SIM's 9-byte factory IMEI (with software version), or nine zero bytes when the factory
// data holds none; *pImeiLen = 9. Nothing is written for a SIM index above 1.
void CFW_EmodGetIMEIBCD(UINT8* pImei, UINT8* pImeiLen, CFW_SIM_ID nSimID);
// The same as 15 ASCII digits; *pImeiLen = 15.
void CFW_EmodGetIMEI(UINT8* pImei, UINT8* pImeiLen, CFW_SIM_ID nSimID);

// The cell-information test: reports come as EV_CFW_TSM_INFO_IND (nParam2 1 serving cell, 2
// neighbours), read with CFW_GetCellInfo; the end answers EV_CFW_TSM_STOP_RSP.
UINT32 CFW_EmodOutfieldTestStart(CFW_TSM_FUNCTION_SELECT* pSelecFUN, UINT16 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_GetCellInfo(CFW_TSM_CURR_CELL_INFO* pCurrCellInfo, CFW_TSM_ALL_NEBCELL_INFO* pNeighborCellInfo,
                       CFW_SIM_ID nSimID);
UINT32 CFW_EmodOutfieldTestEnd(UINT16 nUTI, CFW_SIM_ID nSimID);

// The audio loop test: the microphone heard in the speaker through the voice service's side-tone
// test. Type 0 (receiver), 1 (ear-piece) and 2 (loud speaker) set the levels and audio mode; other
// types keep them. The end restores the audio mode in force at the start; without a running test
// it does nothing.
void CFW_EmodAudioTestStart(UINT8 type);
void CFW_EmodAudioTestEnd(void);

#ifdef __cplusplus
}
#endif
