// Services of components the layer calls that are not part of the build yet, declared as those
// components will define them. They are weak references: where one is missing its step is
// left out (no frame is ever skipped without the low-power synchroniser, no speech frame is
// exchanged without the speech FIFO). Each declaration goes when its owner's header can be
// included.
#pragma once

#include "cs_types.h"
#include "spc_mailbox.h"
#include "sxr_mem.h"
#include "sxs_io.h"

#define PAL_NOT_YET_BUILT __attribute__((weak))

extern "C" {

// The low-power synchroniser.
typedef struct {
    UINT32 puTimings;
    UINT32 puCtrl;
    UINT8 lpsWakeUpFrameNbr;
    UINT8 lpsAccuracy;
} HAL_LPS_CONFIG_T;
void hal_LpsOpen(const HAL_LPS_CONFIG_T* config) PAL_NOT_YET_BUILT;
void hal_LpsInvalidateCalib(void) PAL_NOT_YET_BUILT;
BOOL hal_LpsSkipFrame(UINT16 frameNb) PAL_NOT_YET_BUILT;
void hal_LpsResumeFrame(void) PAL_NOT_YET_BUILT;
UINT32 hal_LpsGetElapsedFrames(void) PAL_NOT_YET_BUILT;
void hal_LpsSleep(void) PAL_NOT_YET_BUILT;

// The speech FIFO towards the VoC: pushes the downlink frame, pops the next uplink one.
void hal_SpeechPushRxPopTx(const SPC_MBOX_SPEECH_DEC_IN_T* pushedRx, SPC_MBOX_SPEECH_ENC_OUT_T* poppedTx) PAL_NOT_YET_BUILT;

}
