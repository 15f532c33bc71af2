// What the driver's parts share: its state and the command helpers.
#pragma once

#include "hal_sdmmc.h"
#include "mcd_m.h"
#include "tgt_mcd_cfg.h"

namespace mcd {

constexpr UINT8 kNoSemaphore = 0xFF;
constexpr UINT32 kReadyForData = 0x100, kAppCmdBit = 0x20, kTranReady = 0x900;

struct State {
    UINT8 semaphore = kNoSemaphore;
    MCD_STATUS_T status = MCD_STATUS_NOTOPEN_PRESENT;
    MCD_CARD_VER ver = MCD_CARD_V2;
    UINT32 rca = 0;
    UINT32 ocr = 0;
    BOOL sdhc = FALSE;
    BOOL mmc = FALSE;
    UINT32 blockLen = 0;
    UINT32 nbBlock = 0;
    MCD_CID_FORMAT_T cid {};
    MCD_CSD_T csd {};
    UINT32 freq = 0;
    BOOL smallCard = FALSE;
    HAL_SDMMC_TRANSFER_T transfer {};
    MCD_CONFIG_SDMMC_STRUCT_T config {};
};
extern State g_mcd;

// Polling limits in OS ticks (16384 a second).
inline UINT32 CommandTimeout() { return g_mcd.ver == MCD_CARD_V2 ? 1638u : 8192u; }
inline UINT32 BlockTimeout() { return g_mcd.ver == MCD_CARD_V2 ? 8192u : 16384u; }

void mcd_hal_delay_sd1(UINT32 ticks);
// Polls `done` until it holds or `ticks` have passed.
template <class F>
bool WaitFor(UINT32 ticks, F done);

MCD_ERR_T mcd_SdmmcSendCmd(HAL_SDMMC_CMD_T cmd, UINT32 arg, UINT32* resp, BOOL suspend);
MCD_ERR_T mcd_SdmmcTranState(UINT32 iter);
void mcd_CardDetectUpdateStatus();
void PowerCard(bool on);
// The card's supply: a fresh start (off long enough for the card to reset, then on and settled
// before the first command), and off.
void mcd_sdmmc_rst_volt();
void mcd_sdmmc_Close_all_volt();

}  // namespace mcd

#include "hal_timers.h"

template <class F>
bool mcd::WaitFor(UINT32 ticks, F done)
{
    const UINT32 start = hal_TimGetUpTime();
    for (;;) {
        if (done()) { return true; }
        if (static_cast<UINT32>(hal_TimGetUpTime() - start) >= ticks) { return done(); }
        mcd_hal_delay_sd1(1);
    }
}
