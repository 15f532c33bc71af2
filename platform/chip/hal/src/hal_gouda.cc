// The LCD controller's driver: opening, the serial clock, single accesses and reads, overlay
// layers and blits to the panel or into RAM.
#include "hal_gouda.h"

#include "gouda.h"
#include "hal_assert.h"
#include "hal_board.h"
#include "hal_clk.h"
#include "hal_config.h"
#include "hal_critical_section.h"
#include "hal_drivers.h"
#include "hal_gpio.h"
#include "hal_os_port.h"
#include "hal_sys.h"

namespace {
// Drives the LCD controller along three routes: single command and data words, reads back from the
// panel, and blits of the overlay layers to the panel or to RAM. Opening powers and clocks the
// controller, pulses the panel's reset and keeps an image of the control register, from which
// later calls rebuild it. Layers are opened first, then a blit starts the hardware, whose end is
// seen by polling hal_GoudaIsActive or through the handler that hal_GoudaIrqHandler calls. Single
// accesses, reads and blits run their register sequences in critical sections and give
// HAL_ERR_RESOURCE_BUSY when the hardware is occupied.
constexpr UINT32 kLcdClockRate = 78000000;
constexpr UINT32 kPanelResetTicks = 2457;   // 150 ms
constexpr UINT32 kSerialDefaultDivider = 10;
constexpr UINT32 kPowerLcd = 12;             // the power driver's LCD supply
constexpr UINT32 kBusy = GOUDA_STATUS_IA_BUSY | GOUDA_STATUS_LCD_BUSY;

struct goudaContext_t {
    struct clk* lcdClk;
    BOOL goudaOpened;
    BOOL fmarkBusy;
    HAL_GOUDA_IRQ_HANDLER_T userIrqHandler;
};
}  // namespace

goudaContext_t g_gouda_ctx {};
// Image of lcdCtrl. Changes for a reset pulse or a RAM blit are made on a copy, so this keeps the
// panel's settings.
HAL_GOUDA_LCD_CONFIG_T g_halGoudaLcdConfig {};
HAL_GOUDA_SERIAL_LCD_CONFIG_T g_halGoudaSlcdCfg {};
// Zero means there is no serial rate to hold, and hal_GoudaUpdateSerialTiming then leaves the
// divider alone.
UINT32 g_halGoudaSpiFreq = 0;
UINT32 g_halGoudaEbcCsAddr = 0;
// Applies to the next panel blit only: hal_GoudaBlitRoi sets it back to TRUE.
BOOL g_halGoudaBlock = TRUE;

namespace {
bool g_lcdClkOn = false;   // the driver's use of the LCD clock

bool BusBusy() { return (hwp_gouda->status & GOUDA_STATUS_LCD_BUSY) != 0; }
void WaitBusFree() { while (BusBusy()) {} }
bool Bus16Bit() { return g_halCfg != nullptr && g_halCfg->goudaCfg.lcdData16Bit; }
bool IsOutputPin(HAL_APO_ID_T pin) { return pin.type == HAL_GPIO_TYPE_IO || pin.type == HAL_GPIO_TYPE_O; }

void LcdPower(BOOL on)
{
    if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("LCD supply"); pmd != nullptr && pmd->enablePower != nullptr) {
        pmd->enablePower(kPowerLcd, on);
    }
}

void RequireOpen(const CHAR* function)
{
    if (!g_gouda_ctx.goudaOpened) { hal_DbgAssert("can not call %s before gouda open !", function); }
}

UINT32 Point(UINT16 x, UINT16 y) { return GOUDA_Point(x, y); }

// Writes the control register from its image and the chip-select address, then the access word;
// busy when the LCD bus is.
HAL_ERR_T SingleAccess(UINT32 word)
{
    CriticalSection cs;
    if (BusBusy()) { return HAL_ERR_RESOURCE_BUSY; }
    // hal_GoudaBlitRoi2Ram leaves its own control word and buffer address in these registers, so
    // both are set back to the panel before each access.
    hwp_gouda->lcdCtrl = g_halGoudaLcdConfig.reg;
    hwp_gouda->lcdMemAddress = g_halGoudaEbcCsAddr;
    hwp_gouda->lcdSingleAccess = word;
    return HAL_ERR_NO;
}
}  // namespace

extern "C" void clkInitLCD(void)
{
    g_gouda_ctx.lcdClk = hal_ClkGet(HAL_FourCC("GODA"));
    if (g_gouda_ctx.lcdClk == nullptr) { hal_DbgAssert("Clk GODA not found!"); }
}

// Sleeps through the reset pulse, so it must be called from a task, not from an interrupt.
extern "C" HAL_ERR_T hal_GoudaCommonOpen(const HAL_GOUDA_LCD_CONFIG_T* config, UINT32 ebcCsAddr, HAL_GOUDA_IRQ_HANDLER_T handler)
{
    LcdPower(TRUE);
    if (g_gouda_ctx.lcdClk != nullptr && !g_lcdClkOn) {
        (void)hal_ClkSetRate(g_gouda_ctx.lcdClk, kLcdClockRate);
        g_lcdClkOn = hal_ClkEnable(g_gouda_ctx.lcdClk) != FALSE;
    }
    // The panel's reset pulse.
    HAL_GOUDA_LCD_CONFIG_T pulse = *config;
    // The pulse is made on a copy, so the caller's own resetb value is what stands at the end.
    pulse.resetb = 0;
    hwp_gouda->lcdCtrl = pulse.reg;
    hal_OsSleep(kPanelResetTicks);
    pulse.resetb = 1;
    hwp_gouda->lcdCtrl = pulse.reg;
    g_halGoudaLcdConfig = *config;
    hwp_gouda->lcdCtrl = g_halGoudaLcdConfig.reg;
    g_halGoudaEbcCsAddr = ebcCsAddr;
    hwp_gouda->lcdMemAddress = ebcCsAddr;
    g_gouda_ctx.userIrqHandler = handler;
    // Set last: on a first open, RequireOpen asserts until the reset is over.
    g_gouda_ctx.goudaOpened = TRUE;
    return HAL_ERR_NO;
}

extern "C" HAL_ERR_T hal_GoudaSerialOpen(HAL_GOUDA_SPI_LINE_T spiLineType, UINT32 spiFreq, const HAL_GOUDA_LCD_CONFIG_T* config,
                                         UINT32 ebcCsAddr)
{
    if (config->outputFormat != HAL_GOUDA_LCD_OUTPUT_FORMAT_16_bit_RGB565) {
        hal_DbgAssert("Serial interface only accepts 16-bit RGB565 output format");
    }
    // This flag stays set until hal_GoudaClose and makes the read calls take the serial path.
    g_halGoudaSlcdCfg.isSlcd = 1;
    g_halGoudaSlcdCfg.clkDivider = kSerialDefaultDivider;
    g_halGoudaSlcdCfg.lineType = spiLineType;
    g_halGoudaSlcdCfg.isRead = 0;
    hwp_gouda->spiCfg = g_halGoudaSlcdCfg.reg;
    g_halGoudaSpiFreq = spiFreq;
    return hal_GoudaCommonOpen(config, ebcCsAddr, nullptr);
}

extern "C" UINT32 hal_GoudaUpdateSerialTiming(UINT32 sysFreq)
{
    if (g_halGoudaSpiFreq == 0) { return sysFreq; }
    // The quotient is cut to a whole number, so 104000000 over 20000000 gives 5; a panel rate
    // above the system clock gives 0 and is raised to 1.
    UINT32 divider = sysFreq / g_halGoudaSpiFreq;
    if (divider == 0) { divider = 1; }
    if (divider > 255) { divider = 255; }
    if (sysFreq == HAL_SYS_FREQ_139M) { ++divider; }
    // Keeps the image and the register in step, as a serial read swaps the register for a while.
    CriticalSection cs;
    g_halGoudaSlcdCfg.clkDivider = divider & 0xFF;
    hwp_gouda->spiCfg = g_halGoudaSlcdCfg.reg;
    return sysFreq;
}

extern "C" HAL_ERR_T hal_GoudaClose(void)
{
    // A blit under way must end first, as the lines below take away its control word and clock.
    while (hal_GoudaIsActive()) {}
    hwp_gouda->spiCfg = 0;
    hwp_gouda->lcdCtrl = 0;
    g_halGoudaSlcdCfg.reg = 0;
    g_halGoudaLcdConfig.reg = 0;
    g_halGoudaSpiFreq = 0;
    g_gouda_ctx.userIrqHandler = nullptr;
    if (g_lcdClkOn) {
        hal_ClkDisable(g_gouda_ctx.lcdClk);
        g_lcdClkOn = false;
    }
    if (g_halCfg != nullptr && IsOutputPin(g_halCfg->goudaCfg.lcdResetPin)) { hal_GpioClr(g_halCfg->goudaCfg.lcdResetPin); }
    LcdPower(FALSE);
    g_gouda_ctx.goudaOpened = FALSE;
    return HAL_ERR_NO;
}

extern "C" HAL_ERR_T hal_GoudaWriteCmd(UINT16 addr)
{
    RequireOpen("hal_GoudaWriteCmd");
    return SingleAccess(GOUDA_SINGLE_CMD | addr);
}

extern "C" HAL_ERR_T hal_GoudaWriteData(UINT16 data)
{
    RequireOpen("hal_GoudaWriteData");
    return SingleAccess(GOUDA_SINGLE_DATA | data);
}

extern "C" HAL_ERR_T hal_GoudaWriteReg(UINT16 addr, UINT16 data)
{
    RequireOpen("hal_GoudaWriteReg");
    // Held across both words, so that no other access lands between the command and its data.
    CriticalSection cs;
    if (SingleAccess(GOUDA_SINGLE_CMD | addr) != HAL_ERR_NO) { return HAL_ERR_RESOURCE_BUSY; }
    WaitBusFree();
    hwp_gouda->lcdSingleAccess = GOUDA_SINGLE_DATA | data;
    return HAL_ERR_NO;
}

extern "C" HAL_ERR_T hal_GoudaReadData(UINT16 addr, UINT8* pData, UINT32 len)
{
    constexpr UINT32 kSerialReadMax = 4;
    if (len == 0) { hal_DbgAssert("Invalid LCD read length: %d", static_cast<int>(len)); }
    RequireOpen("hal_GoudaReadData");
    const bool serial = g_halGoudaSlcdCfg.isSlcd;
    // Each read on a 16-bit bus stores two bytes, so an odd length would write one past the
    // buffer.
    if (!serial && Bus16Bit() && (len & 1u)) { hal_DbgAssert("Invalid LCD 16-bit read length: %d", static_cast<int>(len)); }
    // A serial read comes back in one 32-bit register, which holds four bytes.
    if (serial && len > kSerialReadMax) {
        hal_DbgAssert("Invalid SLCD read length: %d (max: %d)", static_cast<int>(len), static_cast<int>(kSerialReadMax));
    }
    CriticalSection cs;
    if (BusBusy()) { return HAL_ERR_RESOURCE_BUSY; }
    if (serial) {
        // Receive settings go in a copy, and the write settings are put back from the image after
        // the data is taken.
        HAL_GOUDA_SERIAL_LCD_CONFIG_T read = g_halGoudaSlcdCfg;
        read.rxByte = len & 7u;
        read.isRead = 1;
        hwp_gouda->spiCfg = read.reg;
        (void)SingleAccess(GOUDA_SINGLE_CMD | addr);
        WaitBusFree();
        const UINT32 data = hwp_gouda->spiData;
        // Lowest byte first: 0x1234 read with len 2 stores 0x34, then 0x12.
        for (UINT32 i = 0; i < len; ++i) { pData[i] = static_cast<UINT8>(data >> (8 * i)); }
        hwp_gouda->spiCfg = g_halGoudaSlcdCfg.reg;
        return HAL_ERR_NO;
    }
    (void)SingleAccess(GOUDA_SINGLE_CMD | addr);
    WaitBusFree();
    const UINT32 step = Bus16Bit() ? 2 : 1;
    for (UINT32 i = 0; i < len; i += step) {
        // On a parallel bus each item needs its own read request, and its value is fetched from
        // the same register once the bus is free.
        hwp_gouda->lcdSingleAccess = GOUDA_SINGLE_READ;
        WaitBusFree();
        const UINT32 word = hwp_gouda->lcdSingleAccess;
        pData[i] = static_cast<UINT8>(word);
        if (step == 2) { pData[i + 1] = static_cast<UINT8>(word >> 8); }
    }
    return HAL_ERR_NO;
}

extern "C" HAL_ERR_T hal_GoudaReadReg(UINT16 addr, UINT16* pData)
{
    UINT8 bytes[2] = {0, 0};
    const HAL_ERR_T err = hal_GoudaReadData(addr, bytes, g_halGoudaSlcdCfg.isSlcd ? 1 : 2);
    if (err != HAL_ERR_NO) { return err; }
    // Joined low byte first. Off a 16-bit bus the first byte is the high one, so the bytes are
    // swapped: 0x12 then 0x34 make 0x3412, returned as 0x1234.
    const UINT16 value = static_cast<UINT16>(bytes[0] | (bytes[1] << 8));
    *pData = Bus16Bit() ? value : static_cast<UINT16>((value >> 8) | (value << 8));
    return HAL_ERR_NO;
}

extern "C" HAL_ERR_T hal_GoudaBlitRoi(const HAL_GOUDA_WINDOW_T* pRoi, UINT32 nbCmd, const HAL_GOUDA_LCD_CMD_T* pCmds,
                                      HAL_GOUDA_IRQ_HANDLER_T handler)
{
    RequireOpen("hal_GoudaBlitRoi");
    if (pRoi == nullptr) { hal_DbgAssert("hal_GoudaBlitRoi pRoi must not be NULL!"); }
    // Corners are inclusive, but a region one pixel wide or high is refused.
    if (!(pRoi->tlPX < pRoi->brPX && pRoi->tlPY < pRoi->brPY)) {
        hal_DbgAssert("hal_GoudaBlitRoi invalid, top point and bottom right point not ordered");
    }
    // The controller reads the layers from memory, so pixels still in the CPU's cache must be
    // written out first.
    hal_DcacheFlushAll(FALSE);
    {
        CriticalSection cs;
        if (hwp_gouda->status & kBusy) { return HAL_ERR_RESOURCE_BUSY; }
        hwp_gouda->lcdMemAddress = g_halGoudaEbcCsAddr;
        hwp_gouda->roiTopLeft = Point(pRoi->tlPX, pRoi->tlPY);
        hwp_gouda->roiBottomRight = Point(pRoi->brPX, pRoi->brPY);
        g_halGoudaLcdConfig.nbCmd = pCmds != nullptr ? nbCmd & GOUDA_LCD_NB_CMD_MASK : 0;
        hwp_gouda->lcdCtrl = g_halGoudaLcdConfig.reg;
        for (UINT32 i = 0; i < g_halGoudaLcdConfig.nbCmd; ++i) {
            (pCmds[i].isData ? hwp_goudaDataSlots : hwp_goudaCmdSlots)->slot[i] = pCmds[i].value;
        }
        // Handler and interrupt mask are set before the start, so even a very short blit finds
        // them in place.
        g_gouda_ctx.userIrqHandler = handler;
        hwp_gouda->eofIrqMask = handler != nullptr ? GOUDA_EOF : 0;
        hwp_gouda->cmd = GOUDA_CMD_START;
    }
    // Polled outside the critical section, so the end interrupt can be served while the caller
    // waits.
    if (g_halGoudaBlock) {
        while (hal_GoudaIsActive()) {}
    }
    g_halGoudaBlock = TRUE;
    return HAL_ERR_NO;
}

// Returns as soon as the blit is started, whatever hal_GoudaSetBlock asked for, so pBuffer must
// stay valid until the end.
extern "C" HAL_ERR_T hal_GoudaBlitRoi2Ram(UINT32* pBuffer, UINT16 width, const HAL_GOUDA_WINDOW_T* pRoi, HAL_GOUDA_IRQ_HANDLER_T handler)
{
    if (pRoi == nullptr) { hal_DbgAssert("hal_GoudaBlitRoi2Ram pRoi must not be NULL!"); }
    if (!(pRoi->tlPX < pRoi->brPX && pRoi->tlPY < pRoi->brPY)) {
        hal_DbgAssert("hal_GoudaBlitRoi2Ram roi invalid, top point and bottom right point not ordered");
    }
    const UINT32 roiWidth = pRoi->brPX - pRoi->tlPX + 1u;
    if (width != 0 && width < roiWidth) {
        hal_DbgAssert("hal_GoudaBlitRoi2Ram width (%d) must be greater or equal to width of roi (%d)", width,
                      static_cast<int>(roiWidth));
    }
    hal_DcacheFlushAll(FALSE);
    // Bytes skipped after each line, at two bytes a pixel: a region from 0 to 99 is 100 wide, so
    // in a 120-wide buffer the gap is 40. Width 0 packs the lines together.
    const UINT32 gap = width == 0 ? 0 : (width - roiWidth) * 2;
    CriticalSection cs;
    if (hwp_gouda->status & kBusy) { return HAL_ERR_RESOURCE_BUSY; }
    hwp_gouda->roiTopLeft = Point(pRoi->tlPX, pRoi->tlPY);
    hwp_gouda->roiBottomRight = Point(pRoi->brPX, pRoi->brPY);
    HAL_GOUDA_LCD_CONFIG_T ram = g_halGoudaLcdConfig;
    ram.cs = HAL_GOUDA_LCD_IN_RAM;
    ram.outputFormat = HAL_GOUDA_LCD_OUTPUT_FORMAT_16_bit_RGB565;
    hwp_gouda->lcdCtrl = ram.reg;
    g_gouda_ctx.userIrqHandler = handler;
    hwp_gouda->eofIrqMask = handler != nullptr ? GOUDA_EOF : 0;
    hwp_gouda->lcdMemAddress = static_cast<UINT32>(reinterpret_cast<uintptr_t>(pBuffer));
    hwp_gouda->lcdLineGap = gap;
    hwp_gouda->cmd = GOUDA_CMD_START;
    return HAL_ERR_NO;
}

extern "C" HAL_ERR_T hal_GoudaOvlLayerOpen(HAL_GOUDA_OVL_LAYER_ID_T id, const HAL_GOUDA_OVL_LAYER_DEF_T* def)
{
    if (static_cast<UINT32>(id) > HAL_GOUDA_OVL_LAYER_ID2) { hal_DbgAssert("hal_GoudaOvlLayerOpen invalid ID:%d", id); }
    HWP_GOUDA_LAYER_T& layer = hwp_gouda->layer[id];
    // The hardware's own active bit marks the layer as taken; hal_GoudaOvlLayerClose clears it.
    if (layer.config & GOUDA_LAYER_ACTIVE) { return HAL_ERR_RESOURCE_BUSY; }
    const HAL_GOUDA_WINDOW_T& pos = def->pos;
    if (pos.brPX < pos.tlPX || pos.brPY < pos.tlPY) {
        hal_DbgAssert("hal_GoudaOvlLayerOpen pos invalid, top point and bottom right point not ordered");
    }
    UINT32 stride = def->stride;
    // Derived from the window: x from 0 to 99 gives 100, or 200 for RGBA.
    if (stride == 0) { stride = (pos.brPX - pos.tlPX + 1u) * (def->fmt == HAL_GOUDA_IMG_FORMAT_RGBA ? 2u : 1u); }
    layer.config = GOUDA_LAYER_ACTIVE | GOUDA_LAYER_FIXED | ((stride & GOUDA_LAYER_STRIDE_MASK) << GOUDA_LAYER_STRIDE_SHIFT)
                 | ((static_cast<UINT32>(def->fmt) & GOUDA_LAYER_FORMAT_MASK) << GOUDA_LAYER_FORMAT_SHIFT)
                 | (def->fmt != HAL_GOUDA_IMG_FORMAT_RGB565 ? GOUDA_LAYER_NOT_RGB565 : 0u);
    layer.topLeft = Point(pos.tlPX, pos.tlPY);
    layer.bottomRight = Point(pos.brPX, pos.brPY);
    layer.blend = static_cast<UINT32>(def->alpha) << GOUDA_BLEND_ALPHA_SHIFT | (def->cKeyEn ? GOUDA_BLEND_CKEY_ENABLE : 0u)
                | (static_cast<UINT32>(def->cKeyMask) & 7u) << GOUDA_BLEND_CKEY_MASK_SHIFT | def->cKeyColor;
    layer.address = static_cast<UINT32>(reinterpret_cast<uintptr_t>(def->addr));
    return HAL_ERR_NO;
}

extern "C" void hal_GoudaOvlLayerClose(HAL_GOUDA_OVL_LAYER_ID_T id)
{
    if (static_cast<UINT32>(id) > HAL_GOUDA_OVL_LAYER_ID2) { hal_DbgAssert("hal_GoudaOvlLayerClose invalid ID:%d", id); }
    hwp_gouda->layer[id].config = 0;
}

extern "C" void hal_GoudaSetBgColor(UINT16 color) { hwp_gouda->bgColor = color; }
extern "C" UINT16 hal_GoudaGetBgColor(void) { return static_cast<UINT16>(hwp_gouda->bgColor & 0xFFFFu); }

extern "C" BOOL hal_GoudaIsActive(void)
{
    if (g_gouda_ctx.fmarkBusy) { return TRUE; }
    return (hwp_gouda->status & kBusy) != 0 ? TRUE : FALSE;
}

extern "C" void hal_GoudaSetBlock(UINT32 block) { g_halGoudaBlock = block != 0 ? TRUE : FALSE; }
extern "C" UINT32 hal_GoudaGetTiming(void) { return hwp_gouda->lcdTiming; }
extern "C" void hal_GoudaSetTiming(UINT32 timing) { hwp_gouda->lcdTiming = timing; }

extern "C" void hal_GoudaInitResetPin(void)
{
    if (g_halCfg == nullptr) { return; }
    const HAL_CFG_GOUDA_T& cfg = g_halCfg->goudaCfg;
    if (!IsOutputPin(cfg.lcdResetPin)) { return; }
    // hal_GpioSetOut asserts on a HAL_GPIO_TYPE_O pin, hence the test.
    if (cfg.lcdResetPin.type == HAL_GPIO_TYPE_IO) { hal_GpioSetOut(cfg.lcdResetPin); }
    // The pin is driven to its active level, which asks for the panel to be held in reset.
    if (cfg.lcdResetActiveLow) { hal_GpioClr(cfg.lcdResetPin); } else { hal_GpioSet(cfg.lcdResetPin); }
}

extern "C" void hal_GoudaIrqHandler(UINT8)
{
    // Acknowledged before the handler runs, so the end of a blit started by the handler is not
    // wiped out.
    hwp_gouda->eofIrq = GOUDA_EOF;
    if (g_gouda_ctx.userIrqHandler != nullptr) { g_gouda_ctx.userIrqHandler(); }
}
