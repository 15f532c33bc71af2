// Opening the card (identification, CSD, selection, bus width and block length), closing it,
// and its size.
#include <cstring>

#include "hal_assert.h"
#include "mcd_internal.h"
#include "mcd_start.h"
#include "sxr_sbx.h"

using namespace mcd;

namespace {
// kHcs serves both ways: offered in the power-up argument, and set in the card's answer when the
// card is high capacity.
constexpr UINT32 kCheckPattern = 0x1AA, kHcs = 0x40000000, kPowerUpDone = 0x80000000;
constexpr UINT32 kOcrWindow = 0xFF8000;
constexpr UINT32 kMmcRca = 0x10000;        // the address this host gives an MMC
constexpr UINT32 kSmallCardBlocks = 300000;
constexpr UINT32 kSmallCardEvent = 0xBBAA0001;

// Bits hi..lo of a long response held bits 127-96 first.
UINT32 Bits(const UINT32* r, unsigned hi, unsigned lo)
{
    UINT32 v = 0;
    // Bit 127 is bit 31 of r[0] and bit 0 is bit 0 of r[3], so a field may cross words: 73..62
    // takes bits 9..0 of r[1], then bits 31..30 of r[2]. A field may be at most 32 bits wide.
    for (unsigned bit = hi + 1; bit-- > lo;) { v = (v << 1) | ((r[3 - bit / 32] >> (bit % 32)) & 1u); }
    return v;
}

void DecodeCid(const UINT32* r, MCD_CID_FORMAT_T& c)
{
    c.mid = UINT8(Bits(r, 127, 120));
    c.oid = UINT16(Bits(r, 119, 104));
    c.pnm1 = Bits(r, 103, 72);
    c.pnm2 = UINT8(Bits(r, 71, 64));
    c.prv = UINT8(Bits(r, 63, 56));
    c.psn = Bits(r, 55, 24);
    c.mdt = UINT16(Bits(r, 19, 8));
    c.crc = UINT8(Bits(r, 7, 1));
}

void DecodeCsd(const UINT32* r, MCD_CSD_T& c)
{
    // The version 2 branch sets no current limits and no cSizeMult; clearing first makes them read
    // zero instead of a previous card's values.
    c = MCD_CSD_T{};
    c.csdStructure = UINT8(Bits(r, 127, 126));
    c.specVers = UINT8(Bits(r, 125, 122));
    c.taac = UINT8(Bits(r, 119, 112));
    c.nsac = UINT8(Bits(r, 111, 104));
    c.tranSpeed = UINT8(Bits(r, 103, 96));
    c.ccc = UINT16(Bits(r, 95, 84));
    c.readBlLen = UINT8(Bits(r, 83, 80));
    c.readBlPartial = Bits(r, 79, 79);
    c.writeBlkMisalign = Bits(r, 78, 78);
    c.readBlkMisalign = Bits(r, 77, 77);
    c.dsrImp = Bits(r, 76, 76);
    if (c.csdStructure == 1) {
        c.cSize = Bits(r, 69, 48);
        // Here a unit of cSize is 512 KiB, or 1024 blocks of 512 bytes: cSize 15159 gives 15523840
        // blocks.
        c.blockNumber = (c.cSize + 1) * 1024;
    } else {
        c.cSize = Bits(r, 73, 62);
        c.vddRCurrMin = UINT8(Bits(r, 61, 59));
        c.vddRCurrMax = UINT8(Bits(r, 58, 56));
        c.vddWCurrMin = UINT8(Bits(r, 55, 53));
        c.vddWCurrMax = UINT8(Bits(r, 52, 50));
        c.cSizeMult = UINT8(Bits(r, 49, 47));
        // This counts blocks of 2^readBlLen bytes, not of 512: cSize 3751 with cSizeMult 7 gives
        // 3752 << 9 = 1921024. Identify converts it.
        c.blockNumber = (c.cSize + 1) << (c.cSizeMult + 2);
    }
    c.eraseBlkEnable = UINT8(Bits(r, 46, 46));
    c.sectorSize = UINT8(Bits(r, 45, 39));
    // SD and MMC lay out bits 46..37 differently, and both readings are stored: bit 46 is
    // eraseBlkEnable for an SD card but the top bit of eraseGrpSize for an MMC.
    c.eraseGrpSize = UINT8(Bits(r, 46, 42));
    c.eraseGrpMult = UINT8(Bits(r, 41, 37));
    c.wpGrpSize = UINT8(Bits(r, 38, 32));
    c.wpGrpEnable = Bits(r, 31, 31);
    c.defaultEcc = UINT8(Bits(r, 30, 29));
    c.r2wFactor = UINT8(Bits(r, 28, 26));
    c.writeBlLen = UINT8(Bits(r, 25, 22));
    c.writeBlPartial = Bits(r, 21, 21);
    c.contentProtApp = Bits(r, 16, 16);
    c.fileFormatGrp = Bits(r, 15, 15);
    c.copy = Bits(r, 14, 14);
    c.permWriteProtect = Bits(r, 13, 13);
    c.tmpWriteProtect = Bits(r, 12, 12);
    c.fileFormat = UINT8(Bits(r, 11, 10));
    c.ecc = UINT8(Bits(r, 9, 8));
    c.crc = UINT8(Bits(r, 7, 1));
}

// Every failure of the open leaves the controller closed, the card unpowered and marked absent.
MCD_ERR_T Fail(MCD_ERR_T e)
{
    hal_SdmmcClose();
    mcd_sdmmc_Close_all_volt();
    // This does not block a retry: with a detect pin the next status update corrects it, and
    // without one mcd_Open ignores it.
    g_mcd.status = MCD_STATUS_NOTPRESENT;
    return e;
}

// The power-up poll: ACMD41 for an SD card; CMD1 once the card is found not to answer CMD55.
MCD_ERR_T PowerUp()
{
    MCD_ERR_T e = MCD_ERR_NO;
    // Success is told by this flag and not by WaitFor, whose poll also returns true to stop early
    // on an empty slot.
    bool ready = false;
    (void)WaitFor(16384, [&] {
        UINT32 ocr = 0;
        e = g_mcd.mmc ? mcd_SdmmcSendCmd(HAL_SDMMC_CMD_MMC_SEND_OP_COND, g_mcd.ocr, &ocr, FALSE)
                      : mcd_SdmmcSendCmd(HAL_SDMMC_CMD_SEND_OP_COND, g_mcd.ocr, &ocr, FALSE);
        // The switch to MMC happens once and keeps polling within the same time limit, now with
        // CMD1 and without the high-capacity offer.
        if (e == MCD_ERR_CARD_NO_RESPONSE && !g_mcd.mmc) {
            g_mcd.mmc = TRUE;
            g_mcd.ocr &= ~kHcs;
            return false;
        }
        // An MMC answers CMD1 from its first poll: silence to CMD55 and CMD1 alike is an empty slot.
        if (e == MCD_ERR_CARD_NO_RESPONSE) { return true; }
        if (e == MCD_ERR_NO && (ocr & kPowerUpDone) != 0) {
            g_mcd.sdhc = !g_mcd.mmc && (ocr & kHcs) != 0;
            ready = true;
        }
        return ready;
    });
    if (ready) { return MCD_ERR_NO; }
    if (e == MCD_ERR_CARD_NO_RESPONSE) { return MCD_ERR_NO_CARD; }
    // A card that answers but stays busy for all 16384 ticks (one second) leaves e at MCD_ERR_NO,
    // which must still become a time-out.
    return e != MCD_ERR_NO ? e : MCD_ERR_CARD_TIMEOUT;
}

// The order is fixed by the card's protocol: CID first, then the address, then the CSD, which is
// addressed by that rca and must be read before Select.
MCD_ERR_T Identify(MCD_CSD_T* csd)
{
    UINT32 r[4] {};
    if (MCD_ERR_T e = mcd_SdmmcSendCmd(HAL_SDMMC_CMD_ALL_SEND_CID, 0, r, FALSE); e != MCD_ERR_NO) { return e; }
    DecodeCid(r, g_mcd.cid);
    if (g_mcd.mmc) {
        if (MCD_ERR_T e = mcd_SdmmcSendCmd(HAL_SDMMC_CMD_SEND_RELATIVE_ADDR, kMmcRca, r, FALSE); e != MCD_ERR_NO) { return e; }
        g_mcd.rca = kMmcRca;
    } else {
        if (MCD_ERR_T e = mcd_SdmmcSendCmd(HAL_SDMMC_CMD_SEND_RELATIVE_ADDR, 0, r, FALSE); e != MCD_ERR_NO) { return e; }
        // The card's address is the upper half of the response; the status bits below are masked
        // off so that rca can be passed directly as a command argument.
        g_mcd.rca = r[0] & 0xFFFF0000u;
    }
    if (MCD_ERR_T e = mcd_SdmmcSendCmd(HAL_SDMMC_CMD_SEND_CSD, g_mcd.rca, r, FALSE); e != MCD_ERR_NO) { return e; }
    DecodeCsd(r, *csd);
    g_mcd.smallCard = !g_mcd.sdhc && csd->blockNumber < kSmallCardBlocks;
    if (g_mcd.smallCard) { (void)hal_HstSendEvent(kSmallCardEvent); }
    // This check bounds the shift below and keeps the block length between 512 and 2048 bytes.
    if (csd->readBlLen < 9 || csd->readBlLen > 11 || csd->blockNumber == 0) { return MCD_ERR_CSD; }
    const UINT32 fullLen = 1u << csd->readBlLen;
    g_mcd.blockLen = fullLen > 512 ? 512 : fullLen;
    // The size is restated in 512-byte blocks: with readBlLen 10, fullLen is 1024 and the card's
    // block count doubles.
    g_mcd.nbBlock = fullLen / g_mcd.blockLen * csd->blockNumber;
    return MCD_ERR_NO;
}

MCD_ERR_T Select(const MCD_CSD_T& csd)
{
    UINT32 r = 0;
    if (csd.dsrImp) {
        if (MCD_ERR_T e = mcd_SdmmcSendCmd(HAL_SDMMC_CMD_SET_DSR, 0x04040000, &r, FALSE); e != MCD_ERR_NO) { return e; }
    }
    if (MCD_ERR_T e = mcd_SdmmcSendCmd(HAL_SDMMC_CMD_SELECT_CARD, g_mcd.rca, &r, FALSE); e != MCD_ERR_NO) { return e; }
    // Only the ready bit is tested, because the status answering CMD7 still shows the state the
    // card was in before selection.
    if ((r & kReadyForData) == 0) { return MCD_ERR; }
    // An MMC takes no application command: it stays on one line.
    const HAL_SDMMC_DATA_BUS_WIDTH_T width =
        (!g_mcd.mmc && g_mcd.ver == MCD_CARD_V2) ? HAL_SDMMC_DATA_BUS_WIDTH_4 : HAL_SDMMC_DATA_BUS_WIDTH_1;
    if (!g_mcd.mmc) {
        if (MCD_ERR_T e = mcd_SdmmcSendCmd(HAL_SDMMC_CMD_SET_BUS_WIDTH, width, &r, FALSE); e != MCD_ERR_NO) { return e; }
        // The mask keeps the state field, ready-for-data and the application-command bit; 0x920 is
        // transfer state, ready, and ACMD accepted.
        if ((r & 0x1F20u) != 0x920u) { return MCD_ERR; }
    }
    // The host changes width only after an SD card has accepted it, so both ends agree before any
    // data moves.
    hal_SdmmcSetDataWidth(width);
    if (MCD_ERR_T e = mcd_SdmmcSendCmd(HAL_SDMMC_CMD_SET_BLOCKLEN, g_mcd.blockLen, &r, FALSE); e != MCD_ERR_NO) { return e; }
    return r == kTranReady ? MCD_ERR_NO : MCD_ERR;
}

MCD_ERR_T OpenCard(MCD_CSD_T* csd, MCD_CARD_VER ver)
{
    hal_SdmmcClose();
    mcd_sdmmc_rst_volt();

    // Set before the first command, since CommandTimeout reads it: 1638 ticks for V2, 8192 for V1.
    g_mcd.ver = ver;
    hal_SdmmcOpen(ver == MCD_CARD_V1 ? 5 : 1);
    g_mcd.rca = 0;
    hal_SdmmcSetClk(200000);
    g_mcd.ocr = kOcrWindow;
    g_mcd.sdhc = FALSE;
    g_mcd.mmc = FALSE;
    hal_SdmmcSetClkMode(FALSE);
    mcd_hal_delay_sd1(16);
    UINT32 r = 0;
    const MCD_ERR_T idle = mcd_SdmmcSendCmd(HAL_SDMMC_CMD_GO_IDLE_STATE, 0, &r, FALSE);
    hal_SdmmcSetClkMode(TRUE);
    const MCD_ERR_T ifCond = mcd_SdmmcSendCmd(HAL_SDMMC_CMD_SEND_IF_COND, kCheckPattern, &r, FALSE);
    // CMD8 failing alone is normal for an MMC or an older SD card, so the open goes on without
    // offering high capacity; only both commands failing ends it here.
    if (ifCond != MCD_ERR_NO && idle != MCD_ERR_NO) { return Fail(ifCond); }
    if (ifCond == MCD_ERR_NO) {
        if (r != kCheckPattern) { return Fail(MCD_ERR_UNUSABLE_CARD); }
        g_mcd.ocr |= kHcs;
    }
    mcd_hal_delay_sd1(100);
    if (MCD_ERR_T e = PowerUp(); e != MCD_ERR_NO) { return Fail(e); }
    if (MCD_ERR_T e = Identify(csd); e != MCD_ERR_NO) { return Fail(e); }
    if (MCD_ERR_T e = Select(*csd); e != MCD_ERR_NO) { return Fail(e); }
    hal_SdmmcEnterDataTransferMode();
    g_mcd.freq = ver == MCD_CARD_V2 ? 20000000u : g_mcd.smallCard ? 10000000u : 6000000u;
    hal_SdmmcSetClk(g_mcd.freq);
    g_mcd.csd = *csd;
    g_mcd.status = MCD_STATUS_OPEN;
    hal_SdmmcSleep();
    return MCD_ERR_NO;
}
}  // namespace

void mcd::mcd_sdmmc_rst_volt()
{
    mcd_sdmmc_Close_all_volt();
    // About 110 ms without power, then about 35 ms to settle after it returns.
    mcd_hal_delay_sd1(1800);
    PowerCard(true);
    mcd_hal_delay_sd1(580);
}

void mcd::mcd_sdmmc_Close_all_volt() { PowerCard(false); }

void mcd_StartAfresh() { g_mcd = State{}; }

extern "C" MCD_ERR_T mcd_Open(MCD_CARD_ID, MCD_CSD_T* csd, MCD_CARD_VER ver)
{
    if (csd == nullptr) { hal_DbgAssert("mcd_Open without a CSD record: view GDB"); }
    if (g_mcd.semaphore == kNoSemaphore) {
        g_mcd.config = *tgt_GetMcdConfig();
        g_mcd.semaphore = sxr_NewSemaphore(1);
        if (g_mcd.semaphore == kNoSemaphore) { return MCD_ERR; }
    }
    sxr_TakeSemaphore(g_mcd.semaphore);
    mcd_CardDetectUpdateStatus();
    MCD_ERR_T e = MCD_ERR_NO;
    // Without a detect pin, MCD_STATUS_NOTPRESENT may only record an earlier failed open, so it
    // refuses the call only when a pin backs it.
    if (g_mcd.status == MCD_STATUS_NOTPRESENT && g_mcd.config.cardDetectGpio.type != HAL_GPIO_TYPE_NONE &&
        g_mcd.config.cardDetectGpio.type != HAL_GPIO_TYPE_INVALID) {
        e = MCD_ERR_NO_CARD;
    } else if (g_mcd.status == MCD_STATUS_OPEN) {
        // Already open: the card keeps its state (no power cycle under a card in use).
        *csd = g_mcd.csd;
    } else {
        // A card seen pulled while open stays MCD_STATUS_OPEN_NOTPRESENT even once a card is back,
        // so it comes here and is identified afresh.
        e = OpenCard(csd, ver);
    }
    sxr_ReleaseSemaphore(g_mcd.semaphore);
    return e;
}

extern "C" MCD_ERR_T mcd_Close(MCD_CARD_ID)
{
    g_mcd.smallCard = FALSE;
    if (g_mcd.semaphore == kNoSemaphore) { return MCD_ERR; }
    sxr_TakeSemaphore(g_mcd.semaphore);
    hal_SdmmcWakeUp();
    hal_SdmmcStopTransfer(&g_mcd.transfer);
    hal_SdmmcClose();
    // Set before the pin is read: from MCD_STATUS_OPEN, an absent card would be recorded as
    // MCD_STATUS_OPEN_NOTPRESENT although it is now closed.
    g_mcd.status = MCD_STATUS_NOTOPEN_PRESENT;
    mcd_CardDetectUpdateStatus();
    mcd_sdmmc_Close_all_volt();
    sxr_ReleaseSemaphore(g_mcd.semaphore);
    return MCD_ERR_NO;
}

extern "C" MCD_ERR_T mcd_GetCardSize(MCD_CARD_SIZE_T* size)
{
    if (size == nullptr) { return MCD_ERR; }
    // These are the figures of the last card identified; they are zero before the first and stay
    // after mcd_Close.
    size->nbBlock = g_mcd.nbBlock;
    size->blockLen = g_mcd.blockLen;
    return MCD_ERR_NO;
}
