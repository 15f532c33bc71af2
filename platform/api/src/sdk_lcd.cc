// The LCD controller family (slots 321-335) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

namespace {
constexpr uint32_t kHalErrResourceNotEnabled = 4;   // HAL_ERR_RESOURCE_NOT_ENABLED
}

extern "C" uint32_t sdk_hal_GoudaSerialOpen(uint32_t spiLineType, uint32_t spiFreq, const void* config, uint32_t ebcCsAddr)
{
    return sdk::NotSupported("LCD", "hal_GoudaSerialOpen", kHalErrResourceNotEnabled);
}

extern "C" uint32_t sdk_hal_GoudaClose(void)
{
    return sdk::NotSupported("LCD", "hal_GoudaClose", kHalErrResourceNotEnabled);
}

extern "C" uint32_t sdk_hal_GoudaWriteCmd(uint16_t addr)
{
    return sdk::NotSupported("LCD", "hal_GoudaWriteCmd", kHalErrResourceNotEnabled);
}

extern "C" uint32_t sdk_hal_GoudaWriteData(uint16_t data)
{
    return sdk::NotSupported("LCD", "hal_GoudaWriteData", kHalErrResourceNotEnabled);
}

extern "C" uint32_t sdk_hal_GoudaWriteReg(uint16_t addr, uint16_t data)
{
    return sdk::NotSupported("LCD", "hal_GoudaWriteReg", kHalErrResourceNotEnabled);
}

extern "C" uint32_t sdk_hal_GoudaReadData(uint16_t addr, uint8_t* pData, uint32_t len)
{
    return sdk::NotSupported("LCD", "hal_GoudaReadData", kHalErrResourceNotEnabled);
}

extern "C" uint32_t sdk_hal_GoudaReadReg(uint16_t addr, uint16_t* pData)
{
    return sdk::NotSupported("LCD", "hal_GoudaReadReg", kHalErrResourceNotEnabled);
}

extern "C" uint32_t sdk_hal_GoudaBlitRoi(const void* pRoi, uint32_t nbCmd, const void* pCmds, void (*handler)(void))
{
    return sdk::NotSupported("LCD", "hal_GoudaBlitRoi", kHalErrResourceNotEnabled);
}

extern "C" uint32_t sdk_hal_GoudaBlitRoi2Ram(uint32_t* pBuffer, uint16_t width, const void* pRoi, void (*handler)(void))
{
    return sdk::NotSupported("LCD", "hal_GoudaBlitRoi2Ram", kHalErrResourceNotEnabled);
}

extern "C" bool sdk_hal_GoudaIsActive(void) { return sdk::NotSupported("LCD", "hal_GoudaIsActive", false); }

extern "C" void sdk_hal_GoudaSetBgColor(uint16_t color) { sdk::NotSupported("LCD", "hal_GoudaSetBgColor"); }

extern "C" uint16_t sdk_hal_GoudaGetBgColor(void)
{
    return sdk::NotSupported("LCD", "hal_GoudaGetBgColor", uint16_t{0});
}

extern "C" uint32_t sdk_hal_GoudaOvlLayerOpen(uint32_t id, const void* def)
{
    return sdk::NotSupported("LCD", "hal_GoudaOvlLayerOpen", kHalErrResourceNotEnabled);
}

extern "C" void sdk_hal_GoudaOvlLayerClose(uint32_t id) { sdk::NotSupported("LCD", "hal_GoudaOvlLayerClose"); }

extern "C" void sdk_hal_GoudaSetBlock(uint32_t block) { sdk::NotSupported("LCD", "hal_GoudaSetBlock"); }
