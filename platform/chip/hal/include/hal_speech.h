// The speech FIFO: the four-frame hand-over of coded speech between the physical layer, which
// pushes each downlink frame the BCPU decoded and takes the next uplink frame to send, and the
// VoC, which pops the downlink frame to decode and pushes the uplink frame it encoded.
#pragma once

#include "cs_types.h"
#include "spc_mailbox.h"

#ifdef __cplusplus
extern "C" {
#endif

// The frames are those of the BCPU mailbox, so the physical layer hands its own slots over.
typedef SPC_MBOX_SPEECH_DEC_IN_T HAL_SPEECH_DEC_IN_T;
typedef SPC_MBOX_SPEECH_ENC_OUT_T HAL_SPEECH_ENC_OUT_T;

#define HAL_SPEECH_FIFO_DEPTH 4
#define HAL_SPEECH_PCM_HALF_LEN 160

typedef struct {
    HAL_SPEECH_DEC_IN_T rx;
    HAL_SPEECH_ENC_OUT_T tx;
} HAL_SPEECH_FIFO_ELM_T;

typedef struct {
    HAL_SPEECH_FIFO_ELM_T fifo[HAL_SPEECH_FIFO_DEPTH];
    BOOL rxOverflowTxUnderflow;
    BOOL txOverflowRxUnderflow;
} HAL_SPEECH_FIFO_T;

// One 20 ms frame of 8 kHz PCM, and the two halves the speech path swaps.
typedef UINT16 HAL_SPEECH_PCM_HALF_BUF_T[HAL_SPEECH_PCM_HALF_LEN];
typedef struct {
    HAL_SPEECH_PCM_HALF_BUF_T pcmBuf[2];
} HAL_SPEECH_PCM_BUF_T;

// Empties the FIFO: the VoC side starts two frames behind the modem side.
void hal_SpeechFifoReset(void);
// Modem side, once per received speech block, in the BCPU's result interrupt.
void hal_SpeechPushRxPopTx(const HAL_SPEECH_DEC_IN_T* pushedRx, HAL_SPEECH_ENC_OUT_T* popedTx);
// VoC side, once per VoC speech frame.
void hal_SpeechPopRxPushTx(HAL_SPEECH_DEC_IN_T* popedRx, const HAL_SPEECH_ENC_OUT_T* pushedTx);
// Overwrites an uplink frame with the muted frame of the codec the channel runs.
void hal_SpeechMuteVoiceFrame(HAL_SPEECH_ENC_OUT_T* frame);

// The FIFO itself, for the debug host's map and for inspection.
extern HAL_SPEECH_FIFO_T g_halSpeechFifo;

#ifdef __cplusplus
}
#endif
