// The calibration stub's test layer 1: just enough of a physical layer to measure, synchronise,
// receive and transmit test bursts for the calibration tool, one call per frame from the frame
// interrupt. Results go into the stub's global context (calib_stub.h), where the tool reads them.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { FOF_FOUND = 0, FOF_SEARCH = 1, FOF_NOT_FOUND = 2 } myFOf_t;

// Calibration-mode initialisation of the physical layer for one band (a GSM_RFBAND_T).
void myl1_BandInit(UINT8 band);
// A monitoring window and a normal-burst window on `arfcn`; TRUE when the windows of two frames
// before were read (MonPower, NBPower and a DC offset sample).
BOOL myl1_Monit(UINT16 arfcn, UINT8 Band, UINT8 ExpPower, UINT8 t2, UINT8* MonPower, UINT8* NBPower);
// The mean frequency offset of eight FCCH bursts.
myFOf_t myl1_GetFOf(BOOL init, UINT16 arfcn, UINT8 Band, UINT8 ExpPower, INT32* MeanfOf);
// FCCH then SCH on the monitored channel; on success the context holds the cell's timing.
void myl1_Synch(void);
// The same on any channel, one step per frame: TRUE in the frame the SCH is read.
BOOL myl1_SynchOn(UINT16 arfcn, UINT8 expPower);
// Receives the BCCH of the synchronised cell, measures its bursts and counts its bit errors.
void myl1_Idle(void);
// Test bursts at a PCL code (see calib_myl1_tx.cc) or at a ramp DAC selector.
void myl1_SendBurst(UINT16 arfcn, UINT8 pcl, UINT8 band, UINT8 tsc);
void myl1_SendBurstDac(UINT16 arfcn, UINT16 DacId, UINT8 Band, UINT8 Tsc);
void myl1_GetNBEqualisationResult(UINT8 bstIdx);
// A move of the frame by `qb` quarter bits (the tool may write any) as the delay of the one frame
// that makes it, 0-4999: the physical layer only lengthens a frame, so an earlier start is a
// frame less the advance.
UINT16 myl1_FrameDelay(INT32 qb);
// The TDMA frame number of the counters t1, t2 (mod 26) and t3 (mod 51).
UINT32 myl1_Fn(UINT32 t1, UINT32 t2, UINT32 t3);

// Bytes as hexadecimal text ('0'-'9', 'A'-'F'), `size` counting the terminating character.
void my_msg2str(const UINT8* msg, char* str, UINT32 size);

// Forgets the test layer's state (the stub's opening and a new band).
void myl1_Reset(void);

#ifdef __cplusplus
}
#endif
