// The tool's commands, carried out once per frame: each is answered in the command word with
// CALIB_CMD_DONE, or CALIB_CMD_FLASH_ERROR when the flash refused an erase or a write.
#include "calib_burn.h"
#include "calib_copy.h"
#include "hal_critical_section.h"
#include "pal_frame.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"
#include "vds_cache.h"

namespace {

void UpdateDrivers()
{
    rfd_XcvCalibUpdateValues();
    rfd_PaCalibUpdateValues();
    rfd_SwCalibUpdateValues();
}

void ResetRf()
{
    calib_SetRfBufferToDefault();
    calib_UpdateRfBuffer();
    rfd_XcvCalibResetValues();
    rfd_PaCalibResetValues();
    rfd_SwCalibResetValues();
}

void ResetAudio()
{
    calib_SetAudioBufferToDefault();
    calib_UpdateAudioBuffer();
}

// The default branch erases, so a command routed here without a case of its own would end in
// calib_EraseArea; calib_DaemonProcess passes just the three burns and the erase.
bool FlashCommand(CALIB_COMMAND_T command)
{
    switch (command) {
    case CALIB_CMD_RF_FLASH_BURN: return calib_BurnArea(CalibBurn::Rf);
    case CALIB_CMD_AUDIO_FLASH_BURN: return calib_BurnArea(CalibBurn::Audio);
    case CALIB_CMD_FLASH_BURN: return calib_BurnArea(CalibBurn::Everything);
    default: return calib_EraseArea();
    }
}

}  // namespace

extern "C" {

void calib_DaemonProcess(void)
{
    const CALIB_COMMAND_T command = g_calibCalibration.command;
    CALIB_COMMAND_T answer = CALIB_CMD_DONE;
    // The three answers double as idle values: once one stands in the command word, later frames
    // return at once and leave it there for the tool to read.
    switch (command) {
    case CALIB_CMD_DONE:
    case CALIB_CMD_NOT_ACCESSIBLE:
    case CALIB_CMD_FLASH_ERROR:
        return;     // idle
    case CALIB_CMD_UPDATE:
        calib_UpdateBuffer();
        UpdateDrivers();
        break;
    case CALIB_CMD_RF_RESET:
        ResetRf();
        break;
    case CALIB_CMD_AUDIO_RESET:
        ResetAudio();
        break;
    case CALIB_CMD_RESET:
        ResetRf();
        ResetAudio();
        break;
    case CALIB_CMD_RF_FLASH_BURN:
    case CALIB_CMD_AUDIO_FLASH_BURN:
    case CALIB_CMD_FLASH_ERASE:
    case CALIB_CMD_FLASH_BURN:
        if (!FlashCommand(command)) { answer = CALIB_CMD_FLASH_ERROR; }
        if (g_Calib_OnSite) { VDS_CacheSendFlushEvent(); }
        break;
    default:
        break;      // acknowledged
    }
    // Written after the work, so the tool finds an answer here when the command has been carried
    // out.
    g_calibCalibration.command = answer;
}

// Burns without a command from the tool: it places the burn command itself, runs
// calib_DaemonProcess in the same call instead of waiting for a frame, and judges success by the
// answer left in the command word, so a refused write gives FALSE.
BOOL calib_DaemonUsrDataProcess(void)
{
    calib_UpdateBuffer();
    // Declared outside the inner block because the critical section ends with that block, before
    // the return.
    BOOL done = FALSE;
    {
        CriticalSection cs;
        pal_SetCalibProcess(FALSE);
        g_calibCalibration.command = CALIB_CMD_FLASH_BURN;
        calib_DaemonProcess();
        done = g_calibCalibration.command == CALIB_CMD_DONE ? TRUE : FALSE;
        pal_SetCalibProcess(TRUE);
    }
    return done;
}

}
