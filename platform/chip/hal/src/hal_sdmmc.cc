// The SD/MMC host controller's driver.
#include "hal_sdmmc.h"

#include <initializer_list>

#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_ifc.h"
#include "hal_sys.h"
#include "hal_wait.h"
#include "sdmmc.h"

// Sends card commands through registers, which the caller polls for completion, and moves data
// blocks by an IFC channel. clkInitSDMMC finds the module clock, hal_SdmmcOpen turns it on and
// sets the card clock; sleep and wake-up switch it between operations. The two channel variables
// tie a transfer together: hal_SdmmcTransfer fills the one of its direction, and
// hal_SdmmcTransferDone or hal_SdmmcStopTransfer releases the channel and puts back
// HAL_UNKNOWN_CHANNEL. A caller must reach one of those two, or hal_SdmmcIsBusy stays true.
UINT8 g_halSdmmcReadCh = HAL_UNKNOWN_CHANNEL;
UINT8 g_halSdmmcWriteCh = HAL_UNKNOWN_CHANNEL;
// The card clock asked for, in Hz; kept so that hal_SdmmcUpdateDivider can work out the divider
// again for another system frequency.
UINT32 g_halSdmmcFreq = 200000;

namespace {
constexpr UINT32 kModuleClock = 52000000;       // while the card is set up
constexpr UINT32 kTransferClock = 104000000;    // while a transfer runs
constexpr UINT32 kFlushTicks = 2;
bool g_awake = false;
bool g_autoClock = true;
struct clk* g_sdmmcClk = nullptr;

// The module clock: the controller's user of the clock tree and a vote for the system clock it
// needs, both let go when the controller sleeps.
void ModuleClockOn(UINT32 rate)
{
    g_awake = true;
    if (g_sdmmcClk == nullptr) { return; }
    // Enabled once, so that one disable undoes it; the rate is requested each time, as it moves
    // between 52 and 104 MHz.
    if (!hal_ClkIsEnabled(g_sdmmcClk)) { (void)hal_ClkEnable(g_sdmmcClk); }
    (void)hal_SwRequestClk(HAL_FourCC("SDMC"), rate);
}

void ModuleClockOff()
{
    g_awake = false;
    // Already off means nothing to give back, so closing after a sleep releases no vote twice.
    if (g_sdmmcClk == nullptr || !hal_ClkIsEnabled(g_sdmmcClk)) { return; }
    (void)hal_SwReleaseClk(HAL_FourCC("SDMC"));
    hal_ClkDisable(g_sdmmcClk);
}

// The command control word of each supported command (bit 31 marks an application command).
UINT32 ControlOf(HAL_SDMMC_CMD_T cmd, bool& known)
{
    // Bit 31 keeps application command 6 (0x80000006) apart from plain command 6, whose control
    // word differs. An unlisted command leaves known false, and callers assert on it.
    known = true;
    switch (static_cast<UINT32>(cmd)) {
    case 0: case 4: return 0x001;
    case 1: case 0x80000029: return 0x031;
    case 2: case 9: return 0x051;
    case 3: case 7: case 8: case 13: case 16: case 32: case 33: case 38: case 55: case 0x80000006: case 0x80000017:
        return 0x011;
    case 6: case 17: case 0x80000016: return 0x111;
    case 18: return 0x511;
    case 24: return 0x311;
    case 25: return 0x711;
    case 12: return 0x001;
    default: known = false; return 0;
    }
}

UINT32 Log2(UINT32 v)
{
    // Rounds up: 512 gives 9, 513 gives 10, and 0 or 1 gives 0.
    UINT32 n = 0;
    while ((1u << n) < v) { ++n; }
    return n;
}

HAL_IFC_REQUEST_ID_T RequestOf(HAL_SDMMC_DIRECTION_T d) { return d == HAL_SDMMC_DIRECTION_WRITE ? HAL_IFC_SDMMC_TX : HAL_IFC_SDMMC_RX; }
UINT8& ChannelOf(HAL_SDMMC_DIRECTION_T d) { return d == HAL_SDMMC_DIRECTION_WRITE ? g_halSdmmcWriteCh : g_halSdmmcReadCh; }
}  // namespace

extern "C" void hal_SdmmcOpen(UINT8 clk_adj)
{
    hwp_sdmmc->irqMask = 0;
    hwp_sdmmc->clkAdjust = static_cast<UINT32>(clk_adj) | 0x10u;
    ModuleClockOn(kModuleClock);
    hal_SdmmcSetClk(g_halSdmmcFreq);
}

extern "C" void hal_SdmmcClose(void)
{
    hwp_sdmmc->dataPath = SDMMC_DATA_IDLE;
    ModuleClockOff();
}

// Between a card's operations the module clock is off; each read or write wakes it.
extern "C" void hal_SdmmcSleep(void) { ModuleClockOff(); }
extern "C" void hal_SdmmcWakeUp(void) { ModuleClockOn(kTransferClock); }

extern "C" void clkInitSDMMC(void)
{
    g_sdmmcClk = hal_ClkGet(HAL_FourCC("SDMC"));
    if (g_sdmmcClk == nullptr) { hal_DbgAssert("Clk SDMC not found!"); }
}

extern "C" UINT32 hal_SdmmcUpdateDivider(UINT32 sysFreq)
{
    // The card clock is sysFreq / (2 * (div + 1)), and the - 1 makes exact ratios come out right:
    // 52 MHz for 200 kHz gives 51999999 / 400000 = 129, then 52 MHz / 260 = 200 kHz. The limits 1
    // and 255 allow sysFreq / 4 down to sysFreq / 512, so the returned rate can differ from the
    // one asked for.
    UINT32 div = (sysFreq - 1) / (2 * g_halSdmmcFreq);
    if (div < 1) { div = 1; }
    if (div > 255) { div = 255; }
    hwp_sdmmc->clkDivider = div;
    return sysFreq / (2 * (div + 1));
}

extern "C" void hal_SdmmcSetClk(UINT32 clock)
{
    CriticalSection cs;
    // Zero would divide by zero in hal_SdmmcUpdateDivider; 1 Hz ends at the largest divider
    // instead.
    g_halSdmmcFreq = clock == 0 ? 1 : clock;
    (void)hal_SdmmcUpdateDivider(g_halSysSystemFreq != 0 ? g_halSysSystemFreq : kModuleClock);
}

extern "C" void hal_SdmmcSetClkMode(BOOL auto_clk) { g_autoClock = auto_clk != FALSE; }

extern "C" BOOL hal_SdmmcNeedResponse(HAL_SDMMC_CMD_T cmd)
{
    bool known = false;
    (void)ControlOf(cmd, known);
    if (!known) { hal_DbgAssert("Unsupported SDMMC command:%d", static_cast<int>(cmd)); }
    return !(cmd == HAL_SDMMC_CMD_GO_IDLE_STATE || cmd == HAL_SDMMC_CMD_SET_DSR || cmd == HAL_SDMMC_CMD_STOP_TRANSMISSION);
}

extern "C" void hal_SdmmcSendCmd(HAL_SDMMC_CMD_T cmd, UINT32 arg, BOOL suspend)
{
    bool known = false;
    const UINT32 control = ControlOf(cmd, known);
    if (!known) { hal_DbgAssert("Unsupported SDMMC command:%d", static_cast<int>(cmd)); }
    // The low six bits are the index on the bus: 0x80000029 becomes 41. Command 55, which the SD
    // standard puts before an application command, is the caller's to send.
    hwp_sdmmc->cmdIndex = static_cast<UINT32>(cmd) & 0x3Fu;
    hwp_sdmmc->cmdArg = arg;
    hwp_sdmmc->cmdCtrl = control | SDMMC_CMD_WRITE_KEY | (suspend ? (1u << 3) : 0u);
}

extern "C" BOOL hal_SdmmcCmdDone(void) { return (hwp_sdmmc->status & SDMMC_STATUS_NOT_OVER) == 0; }

extern "C" void hal_SdmmcGetResp(HAL_SDMMC_CMD_T cmd, UINT32* arg, BOOL)
{
    bool known = false;
    (void)ControlOf(cmd, known);
    if (!known || cmd == HAL_SDMMC_CMD_GO_IDLE_STATE) {
        hal_DbgAssert("hal_SdmmcGetResp called with an unsupported command: %d", static_cast<int>(cmd));
    }
    const bool longResponse = cmd == HAL_SDMMC_CMD_ALL_SEND_CID || cmd == HAL_SDMMC_CMD_SEND_CSD;
    // Four words for CID and CSD, one otherwise; arg must have that room.
    for (UINT32 i = 0; i < (longResponse ? 4u : 1u); ++i) { arg[i] = hwp_sdmmc->resp[i]; }
}

extern "C" HAL_SDMMC_OP_STATUS_T hal_SdmmcGetOpStatus(void)
{
    HAL_SDMMC_OP_STATUS_T s;
    s.reg = hwp_sdmmc->status;
    return s;
}

extern "C" void hal_SdmmcSetDataWidth(HAL_SDMMC_DATA_BUS_WIDTH_T width)
{
    if (width != HAL_SDMMC_DATA_BUS_WIDTH_1 && width != HAL_SDMMC_DATA_BUS_WIDTH_4) {
        hal_DbgAssert("hal_SdmmcSetDataWidth(%d) is an invalid width", static_cast<int>(width));
    }
    hwp_sdmmc->dataWidth = width == HAL_SDMMC_DATA_BUS_WIDTH_4 ? 4u : 1u;
}

extern "C" void hal_SdmmcEnterDataTransferMode(void) { hwp_sdmmc->dataPath = SDMMC_DATA_IDLE; }

extern "C" HAL_ERR_T hal_SdmmcTransfer(HAL_SDMMC_TRANSFER_T* t)
{
    if (t->blockSize < 4 || t->blockSize > 2048) { hal_DbgAssert("Block Length(%d) is invalid!\n", static_cast<int>(t->blockSize)); }
    if (t->direction != HAL_SDMMC_DIRECTION_READ && t->direction != HAL_SDMMC_DIRECTION_WRITE) {
        hal_DbgAssert("hal_SdmmcTransfer with erroneous %d direction", static_cast<int>(t->direction));
    }
    hwp_sdmmc->blockCount = t->blockNum;
    hwp_sdmmc->blockSizeLog2 = Log2(t->blockSize);
    // A done flag left by an earlier transfer would make hal_SdmmcTransferDone take this one for
    // finished too early.
    hwp_sdmmc->irqClear = SDMMC_IRQ_TRANSFER_DONE;
    const UINT8 ch = hal_IfcTransferStart(RequestOf(t->direction), t->sysMemAddr, t->blockNum * t->blockSize,
                                          HAL_IFC_SIZE_32_MODE_MANUAL);
    // No channel was free: the data path has not been started, and the caller may try again.
    if (ch == HAL_UNKNOWN_CHANNEL) { return HAL_ERR_RESOURCE_BUSY; }
    ChannelOf(t->direction) = ch;
    hwp_sdmmc->dataPath = SDMMC_DATA_START;
    return HAL_ERR_NO;
}

extern "C" BOOL hal_SdmmcTransferDone(void)
{
    if ((hwp_sdmmc->irqStatus & SDMMC_IRQ_TRANSFER_DONE) == 0) { return FALSE; }
    for (HAL_SDMMC_DIRECTION_T d : {HAL_SDMMC_DIRECTION_READ, HAL_SDMMC_DIRECTION_WRITE}) {
        UINT8& ch = ChannelOf(d);
        if (ch == HAL_UNKNOWN_CHANNEL) { continue; }
        // The controller can be done while the channel still has bytes to move. The done flag
        // stays set then, so the next poll comes back to this check.
        if (hal_IfcGetTc(RequestOf(d), ch) != 0) { return FALSE; }
        hwp_sdmmc->irqClear = SDMMC_IRQ_TRANSFER_DONE;
        hal_IfcChannelRelease(RequestOf(d), ch);
        ch = HAL_UNKNOWN_CHANNEL;
        hwp_sdmmc->dataPath = SDMMC_DATA_IDLE;
        return TRUE;
    }
    // A transfer that moved no data through a channel of ours (the card refused a block).
    hwp_sdmmc->irqClear = SDMMC_IRQ_TRANSFER_DONE;
    hwp_sdmmc->dataPath = SDMMC_DATA_IDLE;
    return TRUE;
}

extern "C" void hal_SdmmcStopTransfer(HAL_SDMMC_TRANSFER_T* t)
{
    hwp_sdmmc->blockCount = 0;
    hwp_sdmmc->blockSizeLog2 = 0;
    hwp_sdmmc->dataPath = SDMMC_DATA_IDLE;
    hwp_sdmmc->irqClear = SDMMC_IRQ_TRANSFER_DONE;
    UINT8& ch = ChannelOf(t->direction);
    if (ch == HAL_UNKNOWN_CHANNEL) { return; }
    // The channel must be empty before it is given back, hence flush, wait, release.
    hal_IfcChannelFlush(RequestOf(t->direction), ch);
    // A flushed channel's FIFO (a few words) is out within a few bus cycles; this call has no
    // error to give.
    const HAL_IFC_REQUEST_ID_T request = RequestOf(t->direction);
    hal_WaitOrDie("IFC status: SD/MMC FIFO empty", kFlushTicks,
                  [request, ch] { return hal_IfcChannelIsFifoEmpty(request, ch) != FALSE; });
    hal_IfcChannelRelease(RequestOf(t->direction), ch);
    ch = HAL_UNKNOWN_CHANNEL;
}

extern "C" BOOL hal_SdmmcIsBusy(void)
{
    // A held channel counts as busy even when the controller has finished, until
    // hal_SdmmcTransferDone or hal_SdmmcStopTransfer lets it go.
    if (g_halSdmmcReadCh != HAL_UNKNOWN_CHANNEL || g_halSdmmcWriteCh != HAL_UNKNOWN_CHANNEL) { return TRUE; }
    return (hwp_sdmmc->status & (SDMMC_STATUS_NOT_OVER | SDMMC_STATUS_BUSY | SDMMC_STATUS_DATA_BUSY)) != 0;
}
