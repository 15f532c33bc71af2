// The analog audio front end's state, shared by its ownership, path and codec sources.
#pragma once

#include "hal_aud.h"

typedef struct {
    HAL_AUD_USER_T user;               // who holds the block
    HAL_AUD_SEL_T orgSelCfg;           // the stored selection
    BOOL recvModeEnabled;
    BOOL forceReceiverMicSelection;
    BOOL muteOutput;
    BOOL earpieceDetectionOn;
    BOOL vMicValid;                    // the microphone bias is up
    BOOL dacPowered;                   // the DAC stage as the driver sees it
    UINT32 freqReqSrcBitmap;           // one bit per HAL_AUD_FREQ_REQ_SRC_T
} HAL_AUD_STATE_T;

extern HAL_AUD_STATE_T g_halAud;

// The analog baseband's shadows of the registers the driver changes bit by bit, as at reset.
typedef struct {
    UINT32 hpDetect;     // register 18
    UINT32 classK;       // register 16
    UINT32 digEn;        // register 297
    UINT32 powerCtrl;    // register 14
    UINT32 pllProfile;   // 0 on, 2 off
    BOOL opened;
} HAL_ABB_STATE_T;

#define HAL_ABB_STATE_AT_RESET {0xD808, 0x1280, 0x0AA4, 0x0030, 2, FALSE}

extern HAL_ABB_STATE_T g_halAbb;
