// The SPI family (slots 290-301) on the SPI master driver: SPI1 and SPI2 are the driver's buses
// 0 and 1, each with the one chip select its application initialised. What the application
// passes in is checked here, so a bad argument ends in the family's failure instead of stopping
// the system.
#include <initializer_list>

#include "hal_iomux.h"
#include "hal_spi.h"
#include "pmd_m.h"
#include "sdk_core.h"

namespace {

constexpr uint32_t kSpiPadFunction = 2;
constexpr uint32_t kHighestFreq = 52000000;      // half the fastest SPI clock
// Checked only for directions in a DMA mode: a DMA transfer of 8388607 bytes passes and one of
// 8388608 is refused.
constexpr uint32_t kLargestDma = 0x7FFFFF;
constexpr uint8_t kThreeLineOeRatio = 8;
// Marks a bus as not initialised. It cannot clash with a stored chip select, because ConfigValid
// admits only SPI_CS_0 and SPI_CS_1.
constexpr uint8_t kNoCs = 0xFF;

struct BusPads { uint32_t clock, cs0, cs1, dataOut, dataIn; };
// Indexed by the driver's bus number. The second row's cs1 is not reached, since ConfigValid
// refuses SPI_CS_1 on that bus.
constexpr BusPads kPads[HAL_SPI_QTY] = {{0x4C, 0x50, 0x54, 0x58, 0x5C}, {0x90, 0x94, 0x98, 0x9C, 0xA0}};

// The defaults describe a closed bus, and SPI_Close assigns them again. The field cs doubles as
// the "initialised" flag that ActiveBus and ConfigValid test.
struct BusState {
    uint8_t cs = kNoCs;
    uint8_t bytesPerFrame = 1;
    SPI_Mode_t txMode = SPI_MODE_DIRECT_POLLING;
    SPI_Mode_t rxMode = SPI_MODE_DIRECT_POLLING;
    SPI_Irq_Handler_t handler = nullptr;
};
BusState g_bus[HAL_SPI_QTY];

// Leaves bus untouched on failure, so callers must test the result before they index g_bus with
// it.
bool BusOf(const SPI_ID_t& spiN, HAL_SPI_ID_T& bus)
{
    const uint32_t n = sdk::Raw(spiN);
    if (n != SPI1 && n != SPI2) {
        (void)Trace0(1, "SPI: no bus %u", static_cast<unsigned>(n));
        return false;
    }
    bus = n == SPI1 ? HAL_SPI : HAL_SPI_2;
    return true;
}

// The bus of an initialised SPI, with its chip select.
bool ActiveBus(const SPI_ID_t& spiN, HAL_SPI_ID_T& bus, HAL_SPI_CS_T& cs)
{
    if (!BusOf(spiN, bus)) { return false; }
    if (g_bus[bus].cs == kNoCs) {
        (void)Trace0(1, "SPI%u: not initialised", static_cast<unsigned>(bus + 1));
        return false;
    }
    cs = static_cast<HAL_SPI_CS_T>(g_bus[bus].cs);
    return true;
}

bool IsDma(SPI_Mode_t m) { return m == SPI_MODE_DMA_POLLING || m == SPI_MODE_DMA_IRQ; }
// One comparison covers the whole range, which relies on SPI_MODE_DMA_IRQ being the highest mode.
// HalConfig later casts the modes straight to the driver's type, so the two numberings must agree.
bool ModeValid(const SPI_Mode_t& m) { return sdk::Raw(m) <= SPI_MODE_DMA_IRQ; }

// The first fault found is the one traced. An open bus is refused too, so a second SPI_Init needs
// an SPI_Close before it and cannot disturb the running setup.
bool ConfigValid(HAL_SPI_ID_T bus, const SPI_Config_t& c)
{
    const char* fault = nullptr;
    const uint32_t cs = sdk::Raw(c.cs);
    const uint32_t line = sdk::Raw(c.line);
    const uint32_t bits = sdk::Raw(c.dataBits);
    // SPI1 may use either chip select, SPI2 only SPI_CS_0.
    if (cs != SPI_CS_0 && (cs != SPI_CS_1 || bus != HAL_SPI)) { fault = "chip select"; }
    else if (!ModeValid(c.txMode) || !ModeValid(c.rxMode)) { fault = "transfer mode"; }
    else if (c.freq == 0 || c.freq > kHighestFreq) { fault = "frequency"; }
    else if (line != SPI_LINE_3 && line != SPI_LINE_4) { fault = "line count"; }
    else if (bits != SPI_DATA_BITS_8 && bits != SPI_DATA_BITS_16) { fault = "frame size"; }
    else if (g_bus[bus].cs != kNoCs) { fault = "bus already initialised"; }
    if (fault == nullptr) { return true; }
    (void)Trace0(1, "SPI_Init: %s refused", fault);
    return false;
}

// The field pairs here must mirror those in CallApplication, or an application would enable one
// cause and be told of another.
HAL_SPI_IRQ_STATUS_T HalMask(const SPI_Irq_Flags_t& f)
{
    HAL_SPI_IRQ_STATUS_T s {};
    s.rxOvf = f.rxOverflow;
    s.txTh = f.txFinish;
    s.txDmaDone = f.txDmaDone;
    s.rxTh = f.rxFinish;
    s.rxDmaDone = f.rxDmaDone;
    return s;
}

void CallApplication(HAL_SPI_ID_T bus, HAL_SPI_IRQ_STATUS_T s)
{
    // Read once into a local, so the null test and the call use the same pointer even if the
    // handler is replaced in between.
    const SPI_Irq_Handler_t handler = g_bus[bus].handler;
    if (handler == nullptr) { return; }
    // Filled by position: the order must follow the declaration of SPI_Irq_Flags_t.
    handler(SPI_Irq_Flags_t{s.rxOvf != 0, s.txTh != 0, s.txDmaDone != 0, s.rxTh != 0, s.rxDmaDone != 0});
}

// The driver's callback receives only a status, so each bus needs its own function to say which
// one it came from.
void SPI1_IrqHandler(HAL_SPI_IRQ_STATUS_T s) { CallApplication(HAL_SPI, s); }
void SPI2_IrqHandler(HAL_SPI_IRQ_STATUS_T s) { CallApplication(HAL_SPI_2, s); }

void SetPads(HAL_SPI_ID_T bus, const SPI_Config_t& c)
{
    const BusPads& p = kPads[bus];
    // Only the selected chip select's pad is switched. SPI1 with SPI_CS_0 sets 0x4C, 0x50 and
    // 0x58, then 0x5C unless it is txOnly, and leaves 0x54 alone.
    for (uint32_t pad : {p.clock, c.cs == SPI_CS_0 ? p.cs0 : p.cs1, p.dataOut}) { hal_IomuxSetPad(pad, kSpiPadFunction); }
    if (!c.txOnly) { hal_IomuxSetPad(p.dataIn, kSpiPadFunction); }
}

HAL_SPI_CFG_T HalConfig(const SPI_Config_t& c)
{
    // A nonzero cpha delays both output and input by half a clock period, so the two directions
    // stay in step.
    const HAL_SPI_DELAY_T phase = c.cpha != 0 ? HAL_SPI_HALF_CLK_PERIOD_1 : HAL_SPI_HALF_CLK_PERIOD_0;
    HAL_SPI_CFG_T h {};
    h.enabledCS = static_cast<HAL_SPI_CS_T>(c.cs);
    h.csActiveLow = c.csActiveLow ? TRUE : FALSE;
    h.inputEn = c.txOnly ? FALSE : TRUE;
    h.clkFallEdge = c.cpol != 0 ? TRUE : FALSE;
    h.clkDelay = HAL_SPI_HALF_CLK_PERIOD_1;
    h.doDelay = phase;
    h.diDelay = phase;
    h.csDelay = HAL_SPI_HALF_CLK_PERIOD_1;
    h.csPulse = HAL_SPI_HALF_CLK_PERIOD_0;
    h.frameSize = c.dataBits;
    h.oeRatio = c.line == SPI_LINE_3 ? kThreeLineOeRatio : 0;
    h.spiFreq = c.freq;
    h.rxMode = static_cast<HAL_SPI_TRANSFERT_MODE_T>(c.rxMode);
    h.txMode = static_cast<HAL_SPI_TRANSFERT_MODE_T>(c.txMode);
    h.mask = HalMask(c.irqMask);
    return h;
}

// A transfer's arguments: whole frames from a buffer, within the DMA's reach.
bool TransferValid(HAL_SPI_ID_T bus, bool dma, const void* data, uint32_t length)
{
    // The bus must be initialised, as its frame size is the divisor. With 2-byte frames 6 bytes
    // pass and 7 are refused; a length of 0 passes if the buffer is not null.
    if (data != nullptr && length % g_bus[bus].bytesPerFrame == 0 && (!dma || length <= kLargestDma)) { return true; }
    (void)Trace0(1, "SPI: transfer of %u bytes refused", static_cast<unsigned>(length));
    return false;
}

}  // namespace

extern "C" bool SPI_Init(SPI_ID_t spiN, SPI_Config_t spiConfig)
{
    HAL_SPI_ID_T bus {};
    if (!BusOf(spiN, bus) || !ConfigValid(bus, spiConfig)) { return false; }
    SetPads(bus, spiConfig);
    if (bus == HAL_SPI) { pmd_EnablePower(PMD_POWER_SDMMC, TRUE); }   // SPI1 uses the memory card's pads
    const HAL_SPI_CFG_T cfg = HalConfig(spiConfig);
    const HAL_SPI_CS_T cs = cfg.enabledCS;
    hal_SpiOpen(bus, cs, &cfg);
    // The bus is recorded in g_bus only after this succeeds. On failure the driver is closed again
    // and the bus still counts as uninitialised, so SPI_Init may be retried.
    if (!hal_SpiActivateCs(bus, cs)) {
        hal_SpiClose(bus, cs);
        return false;
    }
    g_bus[bus] = BusState{static_cast<uint8_t>(cs), static_cast<uint8_t>(spiConfig.dataBits / 8), spiConfig.txMode,
                          spiConfig.rxMode, nullptr};
    // Has to follow the assignment to g_bus: SPI_SetIrqHandler ignores a bus that is not marked
    // initialised, and the assignment would wipe a handler stored earlier.
    if (spiConfig.irqHandler != nullptr) { SPI_SetIrqHandler(spiN, spiConfig.irqHandler); }
    return true;
}

extern "C" bool SPI_Close(SPI_ID_t spiN)
{
    HAL_SPI_ID_T bus {};
    HAL_SPI_CS_T cs {};
    if (!ActiveBus(spiN, bus, cs)) { return false; }
    hal_SpiDeActivateCs(bus, cs);
    hal_SpiClose(bus, cs);
    // Also drops the handler, so a late callback finds null in CallApplication and returns.
    g_bus[bus] = BusState{};
    return true;
}

// Returns 0 for a refused call, otherwise the driver's own result. ActiveBus runs first because it
// fills in the bus that the later checks index with.
extern "C" uint32_t SPI_Write(SPI_ID_t spiN, const uint8_t* data, uint32_t length)
{
    HAL_SPI_ID_T bus {};
    HAL_SPI_CS_T cs {};
    if (!ActiveBus(spiN, bus, cs) || !TransferValid(bus, IsDma(g_bus[bus].txMode), data, length)) { return 0; }
    return hal_SpiSendData(bus, cs, data, length);
}

extern "C" uint32_t SPI_Read(SPI_ID_t spiN, uint8_t* data, uint32_t length)
{
    HAL_SPI_ID_T bus {};
    HAL_SPI_CS_T cs {};
    if (!ActiveBus(spiN, bus, cs) || !TransferValid(bus, IsDma(g_bus[bus].rxMode), data, length)) { return 0; }
    return hal_SpiGetData(bus, cs, data, length);
}

// False also means a bad or uninitialised bus, so a loop waiting for true would not end on one.
extern "C" bool SPI_IsTxDone(SPI_ID_t spiN)
{
    HAL_SPI_ID_T bus {};
    HAL_SPI_CS_T cs {};
    return ActiveBus(spiN, bus, cs) && hal_SpiTxFinished(bus, cs);
}

// Stays false when the transmit mode is not a DMA mode; SPI_IsRxDmaDone does the same for the
// receive mode.
extern "C" bool SPI_IsTxDmaDone(SPI_ID_t spiN)
{
    HAL_SPI_ID_T bus {};
    HAL_SPI_CS_T cs {};
    return ActiveBus(spiN, bus, cs) && IsDma(g_bus[bus].txMode) && hal_SpiTxDmaDone(bus, cs);
}

extern "C" bool SPI_IsRxDmaDone(SPI_ID_t spiN)
{
    HAL_SPI_ID_T bus {};
    HAL_SPI_CS_T cs {};
    return ActiveBus(spiN, bus, cs) && IsDma(g_bus[bus].rxMode) && hal_SpiRxDmaDone(bus, cs);
}

// Like the receive clear and the FIFO flush, this needs only a valid bus number, not an
// initialised bus.
extern "C" void SPI_ClearTxDmaDone(SPI_ID_t spiN)
{
    HAL_SPI_ID_T bus {};
    if (BusOf(spiN, bus)) { hal_SpiClearTxDmaDone(bus); }
}

extern "C" void SPI_ClearRxDmaDone(SPI_ID_t spiN)
{
    HAL_SPI_ID_T bus {};
    if (BusOf(spiN, bus)) { hal_SpiClearRxDmaDone(bus); }
}

extern "C" void SPI_FlushFIFOs(SPI_ID_t spiN)
{
    HAL_SPI_ID_T bus {};
    if (BusOf(spiN, bus)) { hal_SpiFlushFifos(bus); }
}

extern "C" void SPI_SetIrqHandler(SPI_ID_t spiN, SPI_Irq_Handler_t handler)
{
    HAL_SPI_ID_T bus {};
    HAL_SPI_CS_T cs {};
    if (!ActiveBus(spiN, bus, cs)) { return; }
    // Stored before the driver is given its callback, so an interrupt arriving at once finds it. A
    // null handler silences the application while the driver's callback stays installed.
    g_bus[bus].handler = handler;
    hal_SpiIrqSetHandler(bus, cs, bus == HAL_SPI ? SPI1_IrqHandler : SPI2_IrqHandler);
}

extern "C" void SPI_SetIrqMask(SPI_ID_t spiN, SPI_Irq_Flags_t irqMask)
{
    HAL_SPI_ID_T bus {};
    HAL_SPI_CS_T cs {};
    if (ActiveBus(spiN, bus, cs)) { hal_SpiIrqSetMask(bus, cs, HalMask(irqMask)); }
}
