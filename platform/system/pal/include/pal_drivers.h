// Drivers beside the layer that it calls when the image has them: the low-power synchroniser, which
// lets frames with nothing to do be skipped in deep sleep, and the speech FIFO towards the VoC,
// both the HAL's (hal_lps.h, hal_speech.h); and the calibration daemon's steps, the daemon being a
// service above the layer. The image hands them over at the board's start.
// Without the synchroniser no frame is ever skipped (a suspension only stops and restarts the frame
// clock, one frame passes per frame interrupt); without the FIFO no speech frame passes between
// the mailbox and the VoC; without the daemon its steps are left out. Each is traced once where it
// is missed.
#pragma once

#include "cs_types.h"
#include "hal_lps.h"
#include "hal_speech.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    void (*open)(const HAL_LPS_CONFIG_T* config);
    void (*invalidateCalib)(void);
    // A frame end offers the next frame for skipping; once synchronised the sleep clock is
    // recalibrated.
    void (*allowSkipFrame)(BOOL allowed, UINT16 lastStop);
    void (*calibrate)(void);
    BOOL (*skipFrame)(UINT16 frameNb);   // TRUE when the frames are granted
    void (*resumeFrame)(void);
    UINT32 (*getElapsedFrames)(void);
    void (*sleep)(void);
} PAL_LPS_T;

// Pushes the downlink speech frame to the VoC and pops the next uplink one: the modem side of the
// HAL's speech FIFO, whose frames are the mailbox's own records.
typedef void (*PAL_SPEECH_FIFO_T)(const HAL_SPEECH_DEC_IN_T* pushedRx, HAL_SPEECH_ENC_OUT_T* poppedTx);

// The calibration daemon's steps the layer runs: its step at each frame start while a calibration
// runs (the debug record's calibProcessEnable), and its trace of the record in force at the
// layer's global initialisation.
typedef struct {
    void (*daemonProcess)(void);
    void (*tracePrint)(void);
} PAL_CALIB_T;

// Registration: NULL forgets the previous one.
void pal_RegisterLps(const PAL_LPS_T* lps);
void pal_RegisterSpeechFifo(PAL_SPEECH_FIFO_T fifo);
void pal_RegisterCalib(const PAL_CALIB_T* calib);

#ifdef __cplusplus
}
#endif
