// Between the non-signalling test's state machine, its pattern arithmetic and its radio side.
#pragma once

#include "cs_types.h"
#include "hal_speech.h"

// Forgets a half-done acquisition and its retries (the test's opening and a new pattern).
void calib_NstAcquireReset();

// A speech frame taken from the speech FIFO: its 260 bits are the test's next block, unless the
// FIFO held no frame there or the frame is bad.
void calib_NstTakeSpeechFrame(const HAL_SPEECH_DEC_IN_T* frame);

// The radio side, one call per frame in the state that names it.
void calib_NstRadioReset();            // stops a running traffic channel, forgets the search
bool calib_NstSyncStep();              // SYNC: true once the tester's SCH is read
void calib_NstApplyOffset();           // OFFSET: the SCH's timing applied to the frame
void calib_NstStartTraffic();          // RX: the traffic channel started
void calib_NstStopTraffic();
void calib_NstTrafficFrame();          // RX, ACQUIRE, BER: next frame's window, a finished frame taken
