// The LCD controller family (slots 321-335) over the HAL's LCD driver. The driver stops the
// system on misuse; an application's bad arguments are refused here instead, with
// HAL_ERR_BAD_PARAMETER (or HAL_ERR_RESOURCE_NOT_ENABLED before the panel is opened), and reach
// the driver only when it would accept them.
#include "hal_gouda.h"

namespace {
// Follows the result of the last open and is lowered by a close. The command, data, register and
// panel blit calls test it before they reach the driver.
bool g_lcdOpen = false;

// Both comparisons are strict, so a window spans at least two columns and two rows: tlPX 0 with
// brPX 1 passes, 0 with 0 does not. Null is refused here too, which lets callers read the window
// after this test.
bool Ordered(const HAL_GOUDA_WINDOW_T* w) { return w != nullptr && w->tlPX < w->brPX && w->tlPY < w->brPY; }
// The id is unsigned, so the upper bound is enough. It must hold before the id is cast to the
// driver's enumeration.
bool IsLayer(uint32_t id) { return id <= HAL_GOUDA_OVL_LAYER_ID2; }
}  // namespace

extern "C" uint32_t sdk_hal_GoudaSerialOpen(uint32_t spiLineType, uint32_t spiFreq, const void* config, uint32_t ebcCsAddr)
{
    const auto* cfg = static_cast<const HAL_GOUDA_LCD_CONFIG_T*>(config);
    // The null test comes first because the next one reads the configuration. RGB565 is the one
    // output format let through.
    if (cfg == nullptr || cfg->outputFormat != HAL_GOUDA_LCD_OUTPUT_FORMAT_16_bit_RGB565 || spiLineType > HAL_GOUDA_SPI_LINE_3_2_LANE) {
        return HAL_ERR_BAD_PARAMETER;
    }
    const HAL_ERR_T err = hal_GoudaSerialOpen(static_cast<HAL_GOUDA_SPI_LINE_T>(spiLineType), spiFreq, cfg, ebcCsAddr);
    // A failed open leaves the flag lowered, so the guarded calls keep answering
    // HAL_ERR_RESOURCE_NOT_ENABLED.
    g_lcdOpen = err == HAL_ERR_NO;
    return err;
}

extern "C" uint32_t sdk_hal_GoudaClose(void)
{
    // Lowered before the driver is called and whatever it answers: after a close, a new successful
    // open is needed.
    g_lcdOpen = false;
    return hal_GoudaClose();
}

extern "C" uint32_t sdk_hal_GoudaWriteCmd(uint16_t addr)
{
    return g_lcdOpen ? hal_GoudaWriteCmd(addr) : HAL_ERR_RESOURCE_NOT_ENABLED;
}

extern "C" uint32_t sdk_hal_GoudaWriteData(uint16_t data)
{
    return g_lcdOpen ? hal_GoudaWriteData(data) : HAL_ERR_RESOURCE_NOT_ENABLED;
}

extern "C" uint32_t sdk_hal_GoudaWriteReg(uint16_t addr, uint16_t data)
{
    return g_lcdOpen ? hal_GoudaWriteReg(addr, data) : HAL_ERR_RESOURCE_NOT_ENABLED;
}

// The serial link reads at most 4 bytes.
extern "C" uint32_t sdk_hal_GoudaReadData(uint16_t addr, uint8_t* pData, uint32_t len)
{
    if (!g_lcdOpen) { return HAL_ERR_RESOURCE_NOT_ENABLED; }
    if (pData == nullptr || len == 0 || len > 4) { return HAL_ERR_BAD_PARAMETER; }
    return hal_GoudaReadData(addr, pData, len);
}

extern "C" uint32_t sdk_hal_GoudaReadReg(uint16_t addr, uint16_t* pData)
{
    if (!g_lcdOpen) { return HAL_ERR_RESOURCE_NOT_ENABLED; }
    if (pData == nullptr) { return HAL_ERR_BAD_PARAMETER; }
    return hal_GoudaReadReg(addr, pData);
}

extern "C" uint32_t sdk_hal_GoudaBlitRoi(const void* pRoi, uint32_t nbCmd, const void* pCmds, void (*handler)(void))
{
    if (!g_lcdOpen) { return HAL_ERR_RESOURCE_NOT_ENABLED; }
    const auto* roi = static_cast<const HAL_GOUDA_WINDOW_T*>(pRoi);
    // At most 31 commands may precede the pixels, and the command list may be null only when their
    // number is 0.
    if (!Ordered(roi) || nbCmd > 31 || (nbCmd != 0 && pCmds == nullptr)) { return HAL_ERR_BAD_PARAMETER; }
    return hal_GoudaBlitRoi(roi, nbCmd, static_cast<const HAL_GOUDA_LCD_CMD_T*>(pCmds), handler);
}

extern "C" uint32_t sdk_hal_GoudaBlitRoi2Ram(uint32_t* pBuffer, uint16_t width, const void* pRoi, void (*handler)(void))
{
    const auto* roi = static_cast<const HAL_GOUDA_WINDOW_T*>(pRoi);
    // No open panel is needed, as the target is memory. The corners are inclusive, hence the + 1:
    // columns 10 to 19 need a width of at least 10, and 9 is refused. A width of 0 skips this test
    // and goes to the driver as it is. Ordered must stay ahead of the width test, which reads the
    // window.
    if (pBuffer == nullptr || !Ordered(roi) || (width != 0 && width < roi->brPX - roi->tlPX + 1)) { return HAL_ERR_BAD_PARAMETER; }
    return hal_GoudaBlitRoi2Ram(pBuffer, width, roi, handler);
}

extern "C" bool sdk_hal_GoudaIsActive(void) { return hal_GoudaIsActive() != FALSE; }

extern "C" void sdk_hal_GoudaSetBgColor(uint16_t color) { hal_GoudaSetBgColor(color); }

extern "C" uint16_t sdk_hal_GoudaGetBgColor(void) { return hal_GoudaGetBgColor(); }

extern "C" uint32_t sdk_hal_GoudaOvlLayerOpen(uint32_t id, const void* def)
{
    const auto* layer = static_cast<const HAL_GOUDA_OVL_LAYER_DEF_T*>(def);
    // Unlike a blit window, a layer may have equal corners, so a single pixel is accepted.
    if (!IsLayer(id) || layer == nullptr || layer->pos.brPX < layer->pos.tlPX || layer->pos.brPY < layer->pos.tlPY) {
        return HAL_ERR_BAD_PARAMETER;
    }
    return hal_GoudaOvlLayerOpen(static_cast<HAL_GOUDA_OVL_LAYER_ID_T>(id), layer);
}

extern "C" void sdk_hal_GoudaOvlLayerClose(uint32_t id)
{
    // There is no result to report an unknown layer with, so the call is silently ignored.
    if (IsLayer(id)) { hal_GoudaOvlLayerClose(static_cast<HAL_GOUDA_OVL_LAYER_ID_T>(id)); }
}

extern "C" void sdk_hal_GoudaSetBlock(uint32_t block) { hal_GoudaSetBlock(block); }
