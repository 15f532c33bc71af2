// The SPI master driver: per-chip-select configurations, one active chip select per bus,
// FIFO and IFC transfers, and the buses' interrupt line.
#include "hal_spi.h"

#include <algorithm>

#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_ifc.h"
#include "spi.h"

extern "C" {
// Each bus moves data through its FIFO or an IFC channel on behalf of one chip select at a time.
// Opening a chip select only checks and stores its settings in g_cs. Activation then claims the
// bus in g_halSpiPropArray, picks a clock rate and loads the registers. Sends and receives follow
// the modes copied at activation, and a DMA transfer's channel stays noted until polling, the
// interrupt or deactivation gives it back. Another chip select can take the bus only after the
// current one is deactivated.
HAL_SPI_PROP_T g_halSpiPropArray[HAL_SPI_QTY] = {
    {HAL_SPI_NO_CS, HAL_UNKNOWN_CHANNEL, HAL_UNKNOWN_CHANNEL, HAL_SPI_OFF, HAL_SPI_OFF, 0},
    {HAL_SPI_NO_CS, HAL_UNKNOWN_CHANNEL, HAL_UNKNOWN_CHANNEL, HAL_SPI_OFF, HAL_SPI_OFF, 0},
};
}

namespace {
// Chip selects per bus, so bus 0 accepts 0 to 2 and bus 1 only 0. The tables below are sized by
// HAL_SPI_CS_MAX_QTY instead.
constexpr UINT32 kCsQty[HAL_SPI_QTY] = {3, 1};
constexpr UINT32 kLargestDma = 0x7FFFFF;
// Must stay in ascending order: activation takes the first rate that is high enough and falls back
// to the last.
constexpr UINT32 kSpiClockRates[] = {26000000, 39000000, 52000000, 78000000, 104000000};
constexpr UINT32 kStatusClearAll = SPI_STATUS_TX_DMA_DONE | SPI_STATUS_RX_DMA_DONE |
                                   SPI_STATUS_CAUSE_MASK << SPI_STATUS_CAUSE_SHIFT;

// What hal_SpiOpen stores for a chip select.
struct CsConfig {
    UINT32 ctrl;
    // Both fields share one word, so a change of the mask has to preserve the trigger bits.
    UINT32 irq;                   // mask bits 0-4, RX trigger bits 5-6, TX trigger bits 7-8
    // Frame size rounded up to bytes; it is a divisor in the transfer functions, which is why
    // kClosed holds 1 and not 0.
    UINT8 bytesPerFrame;
    HAL_SPI_TRANSFERT_MODE_T rxMode;
    HAL_SPI_TRANSFERT_MODE_T txMode;
    UINT32 freq;
    HAL_SPI_IRQ_HANDLER_T handler;
    BOOL csActiveLow;
};
// Both directions off is what marks a chip select as closed; see Opened.
constexpr CsConfig kClosed {0, 0, 1, HAL_SPI_OFF, HAL_SPI_OFF, 0, nullptr, FALSE};
CsConfig g_cs[HAL_SPI_QTY][HAL_SPI_CS_MAX_QTY] = {{kClosed, kClosed, kClosed, kClosed}, {kClosed, kClosed, kClosed, kClosed}};
struct clk* g_clk[HAL_SPI_QTY] = {};

HWP_SPI_T* Regs(UINT32 id) { return id == 0 ? hwp_spi1 : hwp_spi2; }
bool IsDma(HAL_SPI_TRANSFERT_MODE_T m) { return m == HAL_SPI_DMA_POLLING || m == HAL_SPI_DMA_IRQ; }
bool Opened(const CsConfig& c) { return c.rxMode != HAL_SPI_OFF || c.txMode != HAL_SPI_OFF; }
HAL_IFC_REQUEST_ID_T TxRequest(UINT32 id) { return id == 0 ? HAL_IFC_SPI_TX : HAL_IFC_SPI2_TX; }
HAL_IFC_REQUEST_ID_T RxRequest(UINT32 id) { return id == 0 ? HAL_IFC_SPI_RX : HAL_IFC_SPI2_RX; }

// Packs the flags in the bit order that StatusOf unpacks, so the two must change together. With
// rxOvf and txDmaDone set, the result is 1 | 4 = 5.
UINT32 MaskBits(HAL_SPI_IRQ_STATUS_T s)
{
    return s.rxOvf | s.txTh << 1 | s.txDmaDone << 2 | s.rxTh << 3 | s.rxDmaDone << 4;
}

HAL_SPI_IRQ_STATUS_T StatusOf(UINT32 bits)
{
    HAL_SPI_IRQ_STATUS_T s {};
    s.rxOvf = bits & 1u;
    s.txTh = bits >> 1 & 1u;
    s.txDmaDone = bits >> 2 & 1u;
    s.rxTh = bits >> 3 & 1u;
    s.rxDmaDone = bits >> 4 & 1u;
    return s;
}

// Looks the clock up on first use. A failed lookup is not remembered, so the next call tries
// again, and callers must cope with null.
struct clk* Clock(UINT32 id)
{
    if (g_clk[id] == nullptr) { g_clk[id] = hal_ClkGet(HAL_FourCC(id == 0 ? "SPI1" : "SPI2")); }
    return g_clk[id];
}

void CheckBus(UINT32 id)
{
    if (id >= HAL_SPI_QTY) { hal_DbgAssert("Improper SPI id %d ! \n Your system only has %d SPI", static_cast<int>(id), HAL_SPI_QTY); }
}

// Transfers and interrupt settings act on the bus's shared registers, so they are accepted only
// from the chip select that holds the bus.
void CheckActive(UINT32 id, UINT32 cs)
{
    CheckBus(id);
    if (g_halSpiPropArray[id].activeCs != cs) {
        hal_DbgAssert("Attempt to send data on the unactivated %d spi CS of SPI %d", static_cast<int>(cs), static_cast<int>(id));
    }
}

// The bus number is checked before it indexes kCsQty, and the chip select before it indexes g_cs.
// A configuration with both directions off is refused because it could not be told from a closed
// one.
void CheckConfig(UINT32 id, UINT32 cs, const HAL_SPI_CFG_T& c)
{
    CheckBus(id);
    if (cs >= kCsQty[id]) { hal_DbgAssert("CS %d unavailable on SPI %d", static_cast<int>(cs), static_cast<int>(id)); }
    if (static_cast<UINT32>(c.enabledCS) != cs) { hal_DbgAssert("Incoherency between CS and configuration for SPI"); }
    if (c.enabledCS >= HAL_SPI_CS_MAX_QTY) { hal_DbgAssert("Bad SPI CS number %d", c.enabledCS); }
    if (c.clkDelay >= 3) { hal_DbgAssert("Improper SPI clkDelay %d", c.clkDelay); }
    if (c.doDelay >= 3) { hal_DbgAssert("Improper SPI doDelay %d", c.doDelay); }
    if (c.diDelay >= 4) { hal_DbgAssert("Improper SPI diDelay %d", c.diDelay); }
    if (c.csDelay >= 4) { hal_DbgAssert("Improper SPI csDelay %d", c.csDelay); }
    if (c.csPulse >= 4) { hal_DbgAssert("Improper SPI csPulse %d", c.csPulse); }
    if (c.frameSize < 4 || c.frameSize > 32) { hal_DbgAssert("Improper SPI framesize"); }
    if (c.rxTrigger >= HAL_SPI_RX_TRIGGER_QTY) { hal_DbgAssert("Improper SPI Rx trigger level %d", c.rxTrigger); }
    if (c.txTrigger >= HAL_SPI_TX_TRIGGER_QTY) { hal_DbgAssert("Improper SPI Tx trigger level %d", c.txTrigger); }
    if (c.rxMode >= HAL_SPI_TM_QTY) { hal_DbgAssert("Improper SPI Rx mode %d", c.rxMode); }
    if (c.txMode >= HAL_SPI_TM_QTY) { hal_DbgAssert("Improper SPI Tx mode %d", c.txMode); }
    if (c.diDelay == 3 && c.csDelay == 0 && c.doDelay == 0) {
        hal_DbgAssert("Unsupported SPI timing configuration:DI=3, CS=0 and, DO=0 ");
    }
    if (c.rxMode == HAL_SPI_OFF && c.txMode == HAL_SPI_OFF) {
        hal_DbgAssert("SPI opened without any direction enabled %d", static_cast<int>(cs));
    }
    // Changing the settings of an open chip select therefore takes a hal_SpiClose first.
    if (Opened(g_cs[id][cs])) { hal_DbgAssert("CS already opened"); }
}

// The controller's word for a chip select. The data-in line selection takes the second line
// when the configuration names one.
UINT32 ControlWord(UINT32 cs, const HAL_SPI_CFG_T& c)
{
    return SPI_CTRL_ENABLE | hal_SpiGetCsBitField(static_cast<HAL_SPI_CS_T>(cs)) |
           (c.inputEn ? SPI_CTRL_INPUT_EN : 0u) | (c.clkFallEdge ? SPI_CTRL_CLK_FALL_EDGE : 0u) |
           static_cast<UINT32>(c.clkDelay) << SPI_CTRL_CLK_DELAY_SHIFT | static_cast<UINT32>(c.doDelay) << SPI_CTRL_DO_DELAY_SHIFT |
           static_cast<UINT32>(c.diDelay) << SPI_CTRL_DI_DELAY_SHIFT | static_cast<UINT32>(c.csDelay) << SPI_CTRL_CS_DELAY_SHIFT |
           static_cast<UINT32>(c.csPulse) << SPI_CTRL_CS_PULSE_SHIFT |
           ((c.frameSize - 1) & SPI_CTRL_FRAME_SIZE_MASK) << SPI_CTRL_FRAME_SIZE_SHIFT |
           (c.oeRatio & SPI_CTRL_OE_RATIO_MASK) << SPI_CTRL_OE_RATIO_SHIFT | (c.inputSel != 0 ? SPI_CTRL_INPUT_SEL : 0u);
}

UINT32 Level(UINT32 status, UINT32 shift) { return (status >> shift) & SPI_STATUS_LEVEL_MASK; }

// Forgets a finished IFC transfer (channel given back) when the status shows it done.
BOOL DmaDone(UINT32 id, UINT32 cs, UINT8& channel, HAL_IFC_REQUEST_ID_T request, UINT32 doneBit, bool transmit)
{
    CheckBus(id);
    // An out-of-range chip select borrows entry 0, which keeps the reference inside the table
    // until the check below reports it.
    const CsConfig& c = g_cs[id][cs < HAL_SPI_CS_MAX_QTY ? cs : 0];
    if (cs >= HAL_SPI_CS_MAX_QTY || !IsDma(transmit ? c.txMode : c.rxMode)) {
        hal_DbgAssert("SPI CS %d not in DMA mode ", static_cast<int>(cs));
    }
    // No channel noted means nothing is outstanding: no transfer was started, or the interrupt
    // handler has already given the channel back.
    if (channel == HAL_UNKNOWN_CHANNEL) { return TRUE; }
    if ((Regs(id)->status & doneBit) == 0) { return FALSE; }
    Regs(id)->status = doneBit;
    hal_IfcChannelRelease(request, channel);
    channel = HAL_UNKNOWN_CHANNEL;
    return TRUE;
}
}  // namespace

// Fills the cache ahead of use and insists that the clock exists, whereas Clock leaves a missing
// one to its callers and activation then skips the clock steps.
extern "C" void clkInitSPI1(void)
{
    g_clk[0] = hal_ClkGet(HAL_FourCC("SPI1"));
    if (g_clk[0] == nullptr) { hal_DbgAssert("Clk SPI1 not found!"); }
}

extern "C" void clkInitSPI2(void)
{
    g_clk[1] = hal_ClkGet(HAL_FourCC("SPI2"));
    if (g_clk[1] == nullptr) { hal_DbgAssert("Clk SPI2 not found!"); }
}

// With no bus given, the limit is the table size and not the number of chip selects a particular
// bus has.
extern "C" UINT32 hal_SpiGetCsBitField(HAL_SPI_CS_T csNum)
{
    if (static_cast<UINT32>(csNum) >= HAL_SPI_CS_MAX_QTY) { hal_DbgAssert("This SPI Chip Select doesn't exist, u know ?"); }
    return static_cast<UINT32>(csNum) << SPI_CTRL_CS_SHIFT;
}

extern "C" UINT8 hal_SpiGetActiveId(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum)
{
    CheckBus(id);
    if (static_cast<UINT32>(csNum) >= kCsQty[id]) { hal_DbgAssert("Invalid SPI CS (hal_SpiGetActiveId)"); }
    return static_cast<UINT8>(csNum);
}

// Touches no register, so a chip select can be opened while another one is using the bus. The
// settings take effect at hal_SpiActivateCs.
extern "C" void hal_SpiOpen(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum, const HAL_SPI_CFG_T* spiCfg)
{
    if (spiCfg == nullptr) { hal_DbgAssert("Incoherency between CS and configuration for SPI"); }
    CheckConfig(id, csNum, *spiCfg);
    const HAL_SPI_CFG_T& c = *spiCfg;
    CriticalSection cs;
    // Frame bits round up to whole bytes: 4 bits take 1 byte, 9 take 2 and 32 take 4.
    g_cs[id][csNum] = {ControlWord(csNum, c),
                       MaskBits(c.mask) | static_cast<UINT32>(c.rxTrigger) << SPI_TRIGGER_RX_SHIFT |
                           static_cast<UINT32>(c.txTrigger) << SPI_TRIGGER_TX_SHIFT,
                       static_cast<UINT8>((c.frameSize + 7) / 8), c.rxMode, c.txMode, c.spiFreq, c.handler, c.csActiveLow};
}

// Resets the stored settings only. If the chip select is active it keeps the bus until
// hal_SpiDeActivateCs, which does not need those settings.
extern "C" void hal_SpiClose(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum)
{
    CheckBus(id);
    if (static_cast<UINT32>(csNum) >= HAL_SPI_CS_MAX_QTY) { hal_DbgAssert("Bad SPI CS number %d", csNum); }
    CriticalSection cs;
    g_cs[id][csNum] = kClosed;
}

// Returns TRUE at once if this chip select already holds the bus, and FALSE without waiting if
// another holds it or an activation is in progress.
extern "C" BOOL hal_SpiActivateCs(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum)
{
    CheckBus(id);
    if (static_cast<UINT32>(csNum) >= HAL_SPI_CS_MAX_QTY || !Opened(g_cs[id][csNum])) {
        hal_DbgAssert("CS %d not opened", static_cast<int>(csNum));
    }
    HAL_SPI_PROP_T& bus = g_halSpiPropArray[id];
    {
        CriticalSection cs;
        if (bus.activeCs == csNum) { return TRUE; }
        if (bus.activeCs != HAL_SPI_NO_CS) { return FALSE; }
        // Claims the bus before the critical section ends, so the slower clock and register setup
        // can run outside it while other callers are turned away.
        bus.activeCs = HAL_SPI_CHANGING;
    }
    const CsConfig& c = g_cs[id][csNum];
    UINT32 rate = kSpiClockRates[4];
    for (UINT32 r : kSpiClockRates) {
        // Picks the lowest rate of at least twice the requested frequency: 13000000 gives 26 MHz,
        // 13000001 gives 39 MHz. Above 52 MHz nothing matches and 104 MHz stays. The 64-bit
        // constants keep the doubling from overflowing.
        if (2ull * c.freq < r + 2ull) {
            rate = r;
            break;
        }
    }
    bus.spiClkRate = rate;
    if (Clock(id) != nullptr) {
        (void)hal_ClkEnable(Clock(id));
        (void)hal_ClkSetRate(Clock(id), rate);
    }
    HWP_SPI_T* r = Regs(id);
    r->irqMask = c.irq & SPI_IRQ_MASK;
    r->ctrl = c.ctrl;
    r->triggers = c.irq;
    bus.rxMode = c.rxMode;
    bus.txMode = c.txMode;
    bus.rxChannel = HAL_UNKNOWN_CHANNEL;
    bus.txChannel = HAL_UNKNOWN_CHANNEL;
    // Has to come before the divider update, which finds the frequency through activeCs.
    bus.activeCs = static_cast<UINT8>(csNum);
    hal_SpiUpdateDivider(id, hal_SysGetFreq());
    return TRUE;
}

// Does nothing if the chip select is not the active one. Otherwise it abandons a running transfer:
// the controller is stopped first, then the channels are released and forgotten.
extern "C" void hal_SpiDeActivateCs(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum)
{
    CheckBus(id);
    HAL_SPI_PROP_T& bus = g_halSpiPropArray[id];
    CriticalSection cs;
    if (bus.activeCs != csNum) { return; }
    HWP_SPI_T* r = Regs(id);
    r->ctrl = 0;
    hal_IfcChannelRelease(RxRequest(id), bus.rxChannel);
    hal_IfcChannelRelease(TxRequest(id), bus.txChannel);
    bus.rxChannel = HAL_UNKNOWN_CHANNEL;
    bus.txChannel = HAL_UNKNOWN_CHANNEL;
    r->irqMask = 0;
    // The FIFOs are emptied too: what one chip select's device sent is no answer for the next.
    r->status = kStatusClearAll | SPI_STATUS_FIFO_FLUSH;
    bus.rxMode = HAL_SPI_OFF;
    bus.txMode = HAL_SPI_OFF;
    // Balances the enable at activation and comes after the last register write.
    if (Clock(id) != nullptr) { hal_ClkDisable(Clock(id)); }
    bus.activeCs = HAL_SPI_NO_CS;
}

// Works on whichever chip select is active, so it must run again when the system frequency
// changes. An idle bus or a stored frequency of 0 leaves the divider as it is.
extern "C" void hal_SpiUpdateDivider(HAL_SPI_ID_T id, HAL_SYS_FREQ_T sysFreq)
{
    CheckBus(id);
    const UINT8 active = g_halSpiPropArray[id].activeCs;
    if (active >= HAL_SPI_CS_MAX_QTY) { return; }
    const UINT32 f = g_cs[id][active].freq;
    if (f == 0) { return; }
    // Rounds up so that sysFreq / (2 * d) never exceeds the requested frequency. For 104 MHz and
    // 10 MHz, 5.2 becomes d = 6, about 8.67 MHz, and the register takes 5.
    const UINT32 d = static_cast<UINT32>((static_cast<UINT64>(sysFreq) + 2ull * f - 1) / (2ull * f));
    const UINT32 divider = (d > 0 ? d - 1 : 0) & SPI_CFG_DIVIDER_MASK;
    HWP_SPI_T* r = Regs(id);
    r->cfg = (r->cfg & ~(SPI_CFG_DIVIDER_MASK << SPI_CFG_DIVIDER_SHIFT)) | divider << SPI_CFG_DIVIDER_SHIFT;
}

extern "C" UINT32 hal_SpiUpdateAllDividers(UINT32 sysFreq)
{
    hal_SpiUpdateDivider(HAL_SPI, sysFreq);
    hal_SpiUpdateDivider(HAL_SPI_2, sysFreq);
    return sysFreq;
}

// Returns the bytes accepted, which may be fewer than asked. DMA takes the whole length, or 0 when
// no channel is free, and the buffer must stay valid until the transfer is done. FIFO mode takes
// what fits now, and the caller sends the rest later.
extern "C" UINT32 hal_SpiSendData(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum, const UINT8* startAddress, UINT32 length)
{
    if (startAddress == nullptr) { hal_DbgAssert("SPI Tx with a NULL start address"); }
    CheckBus(id);
    const CsConfig& c = g_cs[id][static_cast<UINT32>(csNum) < HAL_SPI_CS_MAX_QTY ? csNum : 0];
    if (length % c.bytesPerFrame != 0) {
        hal_DbgAssert("Sent size: %d does not correspond to an integer number of frames", static_cast<int>(length));
    }
    CheckActive(id, csNum);
    HAL_SPI_PROP_T& bus = g_halSpiPropArray[id];
    if (IsDma(bus.txMode)) {
        if (length > kLargestDma) { hal_DbgAssert("SPI DMA transfer too large: %d bytes", static_cast<int>(length)); }
        const UINT8 channel = hal_IfcTransferStart(TxRequest(id), const_cast<UINT8*>(startAddress), length, HAL_IFC_SIZE_8_MODE_AUTO);
        if (channel == HAL_UNKNOWN_CHANNEL) { return 0; }
        bus.txChannel = channel;
        return length;
    }
    if (bus.txMode == HAL_SPI_OFF) { return 0; }
    HWP_SPI_T* r = Regs(id);
    // Counts whole frames: 10 bytes in 2-byte frames are 5, and with room for 3 the call returns
    // 6.
    const UINT32 frames = std::min(length / c.bytesPerFrame, Level(r->status, SPI_STATUS_TX_SPACE_SHIFT));
    for (UINT32 f = 0; f < frames; ++f) {
        UINT32 word = 0;
        // The first byte goes into the low bits, so 0x34, 0x12 becomes 0x1234; hal_SpiGetData
        // unpacks in the same order.
        for (UINT32 b = 0; b < c.bytesPerFrame; ++b) { word |= static_cast<UINT32>(startAddress[f * c.bytesPerFrame + b]) << (8 * b); }
        r->rxtx = word;
    }
    return frames * c.bytesPerFrame;
}

// Never waits: FIFO mode returns the frames already received, possibly none. Unlike sending, an
// uneven length is accepted and rounded down, so 5 bytes with 2-byte frames read at most 4.
extern "C" UINT32 hal_SpiGetData(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum, UINT8* destAddress, UINT32 length)
{
    if (destAddress == nullptr) { hal_DbgAssert("NULL destination for SPI Rx"); }
    CheckBus(id);
    HAL_SPI_PROP_T& bus = g_halSpiPropArray[id];
    if (bus.activeCs != csNum) { hal_DbgAssert("Unactivated spi CS %d", static_cast<int>(csNum)); }
    const CsConfig& c = g_cs[id][csNum];
    HWP_SPI_T* r = Regs(id);
    r->ctrl = c.ctrl;
    if (IsDma(bus.rxMode)) {
        if (length > kLargestDma) { hal_DbgAssert("SPI Transfer size too big %d", static_cast<int>(length)); }
        const UINT8 channel = hal_IfcTransferStart(RxRequest(id), destAddress, length, HAL_IFC_SIZE_8_MODE_AUTO);
        if (channel == HAL_UNKNOWN_CHANNEL) { return 0; }
        bus.rxChannel = channel;
        return length;
    }
    if (bus.rxMode == HAL_SPI_OFF) { return 0; }
    const UINT32 frames = std::min(length / c.bytesPerFrame, Level(r->status, SPI_STATUS_RX_LEVEL_SHIFT));
    for (UINT32 f = 0; f < frames; ++f) {
        // Each read takes one frame out of the FIFO, so the word is kept while its bytes are split
        // off.
        const UINT32 word = r->rxtx;
        for (UINT32 b = 0; b < c.bytesPerFrame; ++b) { destAddress[f * c.bytesPerFrame + b] = static_cast<UINT8>(word >> (8 * b)); }
    }
    return frames * c.bytesPerFrame;
}

extern "C" BOOL hal_SpiTxDmaDone(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum)
{
    CheckBus(id);
    return DmaDone(id, csNum, g_halSpiPropArray[id].txChannel, TxRequest(id), SPI_STATUS_TX_DMA_DONE, true);
}

extern "C" BOOL hal_SpiRxDmaDone(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum)
{
    CheckBus(id);
    return DmaDone(id, csNum, g_halSpiPropArray[id].rxChannel, RxRequest(id), SPI_STATUS_RX_DMA_DONE, false);
}

// An empty FIFO is not enough, since the last frame may still be shifting out. Both conditions are
// judged from a single status read.
extern "C" BOOL hal_SpiTxFinished(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum)
{
    CheckBus(id);
    const UINT32 status = Regs(id)->status;
    return Level(status, SPI_STATUS_TX_SPACE_SHIFT) == SPI_FIFO_DEPTH && (status & SPI_STATUS_ACTIVE) == 0 ? TRUE : FALSE;
}

// Clears only the status bit. The channel stays noted, so hal_SpiTxDmaDone answers FALSE for it
// until the bit is set again.
extern "C" void hal_SpiClearTxDmaDone(HAL_SPI_ID_T id)
{
    CheckBus(id);
    Regs(id)->status = SPI_STATUS_TX_DMA_DONE;
}

extern "C" void hal_SpiClearRxDmaDone(HAL_SPI_ID_T id)
{
    CheckBus(id);
    Regs(id)->status = SPI_STATUS_RX_DMA_DONE;
}

extern "C" void hal_SpiFlushFifos(HAL_SPI_ID_T id)
{
    CheckBus(id);
    Regs(id)->status = SPI_STATUS_FIFO_FLUSH;
}

// Updates the stored word as well as the register, so the new mask survives a deactivation and the
// next activation loads it again. The trigger levels are kept.
extern "C" void hal_SpiIrqSetMask(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum, HAL_SPI_IRQ_STATUS_T mask)
{
    CheckActive(id, csNum);
    CriticalSection cs;
    CsConfig& c = g_cs[id][csNum];
    c.irq = (c.irq & ~SPI_IRQ_MASK) | MaskBits(mask);
    Regs(id)->irqMask = MaskBits(mask);
}

extern "C" void hal_SpiIrqSetHandler(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum, HAL_SPI_IRQ_HANDLER_T handler)
{
    CheckActive(id, csNum);
    CriticalSection cs;
    g_cs[id][csNum].handler = handler;
}

// Any line other than SPI1_IRQ_LINE is taken as the second bus.
extern "C" void hal_SpiIrqHandler(UINT8 interruptId)
{
    const UINT32 id = interruptId == SPI1_IRQ_LINE ? 0u : 1u;
    HWP_SPI_T* r = Regs(id);
    const UINT32 status = r->status;
    // Writes back only the bits just read, so an event arriving after the read stays pending for
    // the next interrupt.
    r->status = status & kStatusClearAll;
    HAL_SPI_PROP_T& bus = g_halSpiPropArray[id];
    const UINT32 causes = (status >> SPI_STATUS_CAUSE_SHIFT) & SPI_STATUS_CAUSE_MASK;
    // Channels are given back before the handler runs. A handler that starts the next transfer
    // would otherwise have its new channel forgotten here.
    if (causes & SPI_IRQ_RX_DMA_DONE) {
        hal_IfcChannelRelease(RxRequest(id), bus.rxChannel);
        bus.rxChannel = HAL_UNKNOWN_CHANNEL;
    }
    if (causes & SPI_IRQ_TX_DMA_DONE) {
        hal_IfcChannelRelease(TxRequest(id), bus.txChannel);
        bus.txChannel = HAL_UNKNOWN_CHANNEL;
    }
    // Without an active chip select or a handler the causes are dropped; they were already cleared
    // above.
    if (bus.activeCs < HAL_SPI_CS_MAX_QTY && g_cs[id][bus.activeCs].handler != nullptr) {
        g_cs[id][bus.activeCs].handler(StatusOf(causes));
    }
}
