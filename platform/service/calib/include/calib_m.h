// The calibration daemon: at start it loads the calibration area into RAM, falling back to the
// drivers' defaults for whatever is missing, damaged or foreign; then, once per frame, it carries
// out the command the PC calibration tool wrote into the shared record (update, reset, erase,
// burn) and answers in the same word. Each record has a working copy, which the drivers use, and
// a host copy, which the tool reads and writes through the host link.
#pragma once

#include "calib_area.h"
#include "calib_records.h"
#include "cs_types.h"
#include "hal_map_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Host events of the start-up check of the RF part's frame-check sequence.
#define CALIB_EVENT_RF_NO_CRC 0xCA1B01D0u                // a version older than 2.4 carries none
#define CALIB_EVENT_RF_CRC_OK 0xCA1BC2C0u
#define CALIB_EVENT_RF_CRC_BAD 0xCA1BDEADu

extern const HAL_MAP_VERSION_T g_calibMapVersion;

// Defaults of the daemon's own records (the transceiver, PA and switch defaults are the RF
// drivers': rfd_XcvCalibGetDefault, rfd_PaCalibGetDefault, rfd_SwCalibGetDefault). The audio
// contents belong to the audio drivers; the daemon only copies them.
extern const CALIB_OP_INFO_T g_calibOpInfoDefault;
extern const CALIB_BB_T g_calibBbDefault;
extern const CALIB_AUDIO_IIR_PARAM_T g_calibIIRDefault;
extern const CALIB_AUD_VOC_T g_calibAudioVoCDefault;
extern const CALIB_AUD_MUSIC_T g_calibAudioMusicDefault;

// From hal_Open, before the RF and audio drivers open: loads the area (or the defaults), sets
// paramStatus and the pointers, and copies the host records to the working ones.
void calib_DaemonInit(void);
// Hands the drivers below the daemon its hooks: the chip support its start in hal_Open, the record
// in force and the GPADC's references (hal_drivers.h); the physical layer its step at the frame
// start and its trace (pal_drivers.h); the RF driver its version check (rfd_xcv.h). The board
// calls it first thing at each start.
void calib_Register(void);
// Once per frame from the physical layer's frame start (handed over by calib_Register) while its
// calibration flag is set:
// carries out the pending command and answers CALIB_CMD_DONE or CALIB_CMD_FLASH_ERROR.
void calib_DaemonProcess(void);
// Burns the current host data without the tool (from a task): TRUE when it was written.
BOOL calib_DaemonUsrDataProcess(void);

// Host records to working records: the RF ones, the audio ones, or both.
void calib_UpdateRfBuffer(void);
void calib_UpdateAudioBuffer(void);
void calib_UpdateBuffer(void);
// Defaults into the host records (audio: and straight into the working voice and music sets).
void calib_SetRfBufferToDefault(void);
void calib_SetAudioBufferToDefault(void);
// A byte copy between the host, working and flash records, which the tool may write meanwhile.
void calib_memcpy(volatile void* dest, const volatile void* src, UINT32 n);

// 1 when the stored RF part's frame-check sequence does not match, else 0; sends the host event.
UINT8 calib_CheckRfCrc(void);
// Writes len bytes at the flash-relative offset (through the write cache on site); TRUE when all
// were written, and for len 0.
BOOL burn(UINT32 flashAddr, UINT8* data, UINT32 len);

// Older layouts, converted in the host baseband record after loading: 2.4 kept the GPADC
// references inside the audio interfaces; before 2.5 the record input gains were the call ones.
void calib_ConvertStructV2p4(CALIB_BB_T* bb);
void calib_ConvertStructV2p5(CALIB_BB_T* bb);

void calib_CheckCalibVersion(void);
void calib_DaemonTracePrint(void);
void calib_DaemonSetContext(VOID* ctx);
void calib_DaemonSetNsftContext(VOID* ctx);
// Production-station flags, kept in the switch record's param words 13 and 14.
void calib_SetStationFlag(void);
void calib_GetStationPassFlag(void);

// Registers g_calibMapVersion with g_calibCalibration as the tool's access pointer.
void calib_RegisterYourself(void);

#ifdef __cplusplus
}
#endif
