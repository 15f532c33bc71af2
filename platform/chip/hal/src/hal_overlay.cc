// Overlays in internal SRAM. Six overlays share one location; the location's owner is claimed in
// a critical section, so a second load is refused instead of overwriting running code.
#include "hal_overlay.h"

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_dma.h"
#include "hal_neighbours.h"
#include "hal_os_port.h"
#include "hal_sys.h"
#include "hal_timers.h"

extern "C" {
UINT32 g_halOverlayOwners[HAL_OVERLAY_LOCATION_QTY] = {HAL_OVERLAY_FREE, HAL_OVERLAY_FREE};
}

namespace {
constexpr UINT32 kDmaRetryTicks = 10;

void CheckId(HAL_OVERLAY_ID_T id)
{
    if (static_cast<UINT32>(id) >= HAL_OVERLAY_INT_SRAM_ID_QTY) { hal_DbgAssert("HAL Overlay Unknown overlay id %d", id); }
}

// The engine serves one user at a time, each for at most HAL_DMA_ENGINE_TICKS: a second of
// retries is many users' turns, and an engine not free or not done by then is broken.
constexpr UINT32 kDmaWaitTicks = HAL_TICK1S;

// Runs one DMA transfer to its end, sleeping while the engine is busy; HAL_ERR_RESOURCE_TIMEOUT
// when it did not start or end within kDmaWaitTicks.
[[nodiscard]] HAL_ERR_T RunDma(const HAL_DMA_CFG_T& cfg)
{
    HAL_ERR_T err = HAL_ERR_RESOURCE_BUSY;
    const bool started = hal_WaitFor("DMA: engine free for an overlay", kDmaWaitTicks, [&] {
        if ((err = hal_DmaStart(&cfg)) != HAL_ERR_RESOURCE_BUSY) { return true; }
        hal_OsSleep(kDmaRetryTicks);
        return false;
    });
    if (!started) { return HAL_ERR_RESOURCE_TIMEOUT; }
    if (err != HAL_ERR_NO) { return err; }
    const bool done = hal_WaitFor("DMA: overlay copy done", kDmaWaitTicks, [] {
        if (hal_DmaDone()) { return true; }
        hal_OsSleep(kDmaRetryTicks);
        return false;
    });
    return done ? HAL_ERR_NO : HAL_ERR_RESOURCE_TIMEOUT;
}
}

extern "C" UINT32 hal_OverlayGetMemoryLocationId(HAL_OVERLAY_ID_T id)
{
    CheckId(id);
    return 0;
}

extern "C" UINT32 hal_OverlayGetDescriptorId(HAL_OVERLAY_ID_T id)
{
    CheckId(id);
    return id;
}

extern "C" HAL_ERR_T hal_OverlayLoad(HAL_OVERLAY_ID_T id)
{
    const UINT32 location = hal_OverlayGetMemoryLocationId(id);
    {
        CriticalSection cs;
        if (g_halOverlayOwners[location] != HAL_OVERLAY_FREE) { return HAL_ERR_RESOURCE_BUSY; }
        g_halOverlayOwners[location] = id;
    }
    const HAL_OVERLAY_DESC_T& desc = g_halOverlayDescs[location][hal_OverlayGetDescriptorId(id)];
    if (desc.flashStart >= desc.flashEnd) { hal_DbgAssert("HAL Overlay: Attempt to load an empty overlay, id:%d", id); }
    HAL_DMA_CFG_T cfg {};
    cfg.srcAddr = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(desc.flashStart));
    cfg.dstAddr = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(desc.ramStart));
    cfg.transferSize = desc.flashEnd - desc.flashStart;
    cfg.mode = HAL_DMA_MODE_NORMAL;
    const HAL_ERR_T err = RunDma(cfg);
    if (err != HAL_ERR_NO) {
        CriticalSection cs;
        g_halOverlayOwners[location] = HAL_OVERLAY_FREE;   // nothing usable was loaded
        return err;
    }
    hal_GdbFlushCache();
    return HAL_ERR_NO;
}

extern "C" HAL_ERR_T hal_OverlayUnload(HAL_OVERLAY_ID_T id)
{
    const UINT32 location = hal_OverlayGetMemoryLocationId(id);
    if (g_halOverlayOwners[location] != static_cast<UINT32>(id)) { return HAL_ERR_RESOURCE_BUSY; }
    const HAL_OVERLAY_DESC_T& desc = g_halOverlayDescs[location][hal_OverlayGetDescriptorId(id)];
    HAL_DMA_CFG_T cfg {};
    cfg.dstAddr = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(desc.ramStart));
    cfg.transferSize = desc.flashEnd - desc.flashStart;
    cfg.mode = HAL_DMA_MODE_PATTERN;
    cfg.pattern = 0;
    const HAL_ERR_T err = RunDma(cfg);
    if (err != HAL_ERR_NO) { return err; }   // still loaded: the owner may try again
    hal_GdbFlushCache();
    CriticalSection cs;
    g_halOverlayOwners[location] = HAL_OVERLAY_FREE;
    return HAL_ERR_NO;
}
