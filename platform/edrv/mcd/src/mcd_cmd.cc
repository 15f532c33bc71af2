// Commands to the card: application commands behind CMD55, the waits for the end of a command
// and for its response, and the wait for the transfer state.
#include "mcd_internal.h"
#include "hal_gpio.h"
#include "pmd_m.h"

namespace mcd {

State g_mcd;

void mcd_hal_delay_sd1(UINT32 ticks) { hal_TimDelay(ticks); }

void PowerCard(bool on)
{
    pmd_EnablePower(PMD_POWER_SDMMC, on ? TRUE : FALSE);
}

namespace {
MCD_ERR_T mcd_SdmmcWaitCmdOver()
{
    return WaitFor(CommandTimeout(), [] { return hal_SdmmcCmdDone() != FALSE; }) ? MCD_ERR_NO : MCD_ERR_CARD_TIMEOUT;
}

// Once the command is over, the controller's no-response flag is final: there is nothing more
// to wait for.
MCD_ERR_T mcd_SdmmcWaitResp()
{
    HAL_SDMMC_OP_STATUS_T s {};
    (void)WaitFor(CommandTimeout(), [&s] {
        s = hal_SdmmcGetOpStatus();
        return s.fields.noResponseReceived == 0 || s.fields.operationNotOver == 0;
    });
    if (s.fields.noResponseReceived != 0) { return MCD_ERR_CARD_NO_RESPONSE; }
    return s.fields.responseCrcError ? MCD_ERR_CARD_RESPONSE_BAD_CRC : MCD_ERR_NO;
}
}  // namespace

MCD_ERR_T mcd_SdmmcSendCmd(HAL_SDMMC_CMD_T cmd, UINT32 arg, UINT32* resp, BOOL suspend)
{
    const bool app = (static_cast<UINT32>(cmd) & 0x80000000u) != 0;
    if (app) {
        UINT32 status = 0;
        hal_SdmmcSendCmd(HAL_SDMMC_CMD_APP_CMD, g_mcd.rca, FALSE);
        if (mcd_SdmmcWaitCmdOver() != MCD_ERR_NO) { return MCD_ERR_CARD_TIMEOUT; }
        if (MCD_ERR_T e = mcd_SdmmcWaitResp(); e != MCD_ERR_NO) { return e; }
        hal_SdmmcGetResp(HAL_SDMMC_CMD_APP_CMD, &status, FALSE);
        const UINT32 need = cmd == HAL_SDMMC_CMD_SEND_OP_COND ? kAppCmdBit : (kAppCmdBit | kReadyForData);
        if ((status & need) != need) { return MCD_ERR; }
    }
    hal_SdmmcSendCmd(cmd, arg, suspend);
    if (mcd_SdmmcWaitCmdOver() != MCD_ERR_NO) { return MCD_ERR_CARD_TIMEOUT; }
    if (hal_SdmmcNeedResponse(cmd)) {
        // An application command's response is read even when its CRC is bad: the OCR has none.
        if (MCD_ERR_T e = mcd_SdmmcWaitResp(); e != MCD_ERR_NO && !(app && e == MCD_ERR_CARD_RESPONSE_BAD_CRC)) { return e; }
        hal_SdmmcGetResp(cmd, resp, suspend);
    }
    return MCD_ERR_NO;
}

MCD_ERR_T mcd_SdmmcTranState(UINT32)
{
    UINT32 status = 0;
    const bool ready = WaitFor(CommandTimeout(), [&status] {
        return mcd_SdmmcSendCmd(HAL_SDMMC_CMD_SEND_STATUS, g_mcd.rca, &status, FALSE) == MCD_ERR_NO && status == kTranReady;
    });
    return ready ? MCD_ERR_NO : MCD_ERR;
}

// With a detect pin the pin tells; without one the driver's own record does.
void mcd_CardDetectUpdateStatus()
{
    if (g_mcd.config.cardDetectGpio.type == HAL_GPIO_TYPE_NONE || g_mcd.config.cardDetectGpio.type == HAL_GPIO_TYPE_INVALID) {
        return;
    }
    const bool present = (hal_GpioGet(g_mcd.config.cardDetectGpio) != FALSE) == (g_mcd.config.gpioCardDetectHigh != FALSE);
    MCD_STATUS_T& s = g_mcd.status;
    if (!present) {
        s = (s == MCD_STATUS_OPEN || s == MCD_STATUS_OPEN_NOTPRESENT) ? MCD_STATUS_OPEN_NOTPRESENT : MCD_STATUS_NOTPRESENT;
    } else if (s == MCD_STATUS_NOTPRESENT || s == MCD_STATUS_NOTOPEN_PRESENT) {
        s = MCD_STATUS_NOTOPEN_PRESENT;
    }
}

}  // namespace mcd

extern "C" MCD_STATUS_T mcd_CardStatus(MCD_CARD_ID)
{
    mcd::mcd_CardDetectUpdateStatus();
    return mcd::g_mcd.status;
}
