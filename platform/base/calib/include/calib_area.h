// The calibration record shared by the daemon, the drivers that read the calibration (RF,
// audio, the physical layer, the voice services) and the PC calibration tool: the daemon's status
// and command words and the pointers to the working and host records. Layouts only: the daemon
// (calib_m.h) fills the record and answers the getter.
#pragma once

#include "calib_records.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result of the start-up check of the area.
typedef UINT32 CALIB_PARAM_STATUS_T;
#define CALIB_PARAM_DEFAULT 0xCA11B042u                  // RF and audio defaults
#define CALIB_PARAM_DEFAULT_RF_MIS 0xCA11B043u           // defaults, the stored RF part is of other chips
#define CALIB_PARAM_INIT_ERROR 0xCA10DEADu               // not checked yet
#define CALIB_PARAM_RF_CALIBRATED 0x007F0011u
#define CALIB_PARAM_AUDIO_CALIBRATED 0x00A0D011u
#define CALIB_PARAM_AUDIO_CALIBRATED_RF_MIS 0x00A0D043u
#define CALIB_PARAM_CALIBRATED 0x00DEF011u

// The tool's command word and the daemon's answers.
typedef UINT32 CALIB_COMMAND_T;
#define CALIB_CMD_DONE 0xCA11B042u                       // idle; the success answer
#define CALIB_CMD_NOT_ACCESSIBLE 0xCA11B043u             // idle, before the tool connects
#define CALIB_CMD_UPDATE 0xCA11B044u                     // host records to the working ones
#define CALIB_CMD_UPDATE_ERROR 0xCA11B045u
#define CALIB_CMD_PA_PROFILE_GSM 0xCA11B046u
#define CALIB_CMD_PA_PROFILE_DCSPCS 0xCA11B047u
#define CALIB_CMD_RF_FLASH_BURN 0xCA11B048u
#define CALIB_CMD_FLASH_ERASE 0xCA11B049u
#define CALIB_CMD_FLASH_ERROR 0xCA11B04Au                // idle; the failure answer
#define CALIB_CMD_RF_RESET 0xCA11B04Bu
#define CALIB_CMD_AUDIO_RESET 0xCA11B04Cu
#define CALIB_CMD_RESET 0xCA11B04Du
#define CALIB_CMD_AUDIO_FLASH_BURN 0xCA11B04Eu
#define CALIB_CMD_FLASH_BURN 0xCA11B04Fu
#define CALIB_CMD_CFP_BURN 0xCA11B050u

// The record shared with the tool (registered with the map engine as HAL_MAP_ID_CALIB). The
// pointers are set by calib_DaemonInit and stay for the life of the system.
typedef struct CALIB_CALIBRATION_T {
    UINT32 codeVersion;                                  // CALIB_VERSION_NUMBER
    volatile CALIB_PARAM_STATUS_T paramStatus;
    volatile CALIB_COMMAND_T command;
    CALIB_OP_INFO_T* opInfo;                             // working records
    CALIB_XCV_T* xcv;
    CALIB_PA_T* pa;
    CALIB_SW_T* sw;
    CALIB_BB_T* bb;
    CALIB_OP_INFO_T* hstOpInfo;                          // host records
    CALIB_XCV_T* hstXcv;
    CALIB_PA_T* hstPa;
    CALIB_SW_T* hstSw;
    CALIB_BB_T* hstBb;
    VOID* stubCtx;                                       // the calibration stub's contexts
    VOID* stubNsftCtx;
    const CALIB_BUFFER_T* flash;                         // the calibration area
    CALIB_AUDIO_IIR_PARAM_T* iirParam;
    CALIB_AUDIO_IIR_PARAM_T* hstIIRParam;
    CALIB_AUD_VOC_T* audio_voc;                          // working only
    CALIB_AUD_MUSIC_T* audio_music;
} CALIB_CALIBRATION_T;

extern CALIB_CALIBRATION_T g_calibCalibration;
// The record in force; the pointers are set once the daemon has loaded the area.
CALIB_CALIBRATION_T* calib_GetPointers(void);

#ifdef __cplusplus
}
#endif
