/*
 * Loads and unloads overlays against simulated flash, using the descriptor table below as the link
 * map. The owner word g_halOverlayOwners[0] decides what is allowed, so each test sets it to free
 * before its first load.
 */
#include <cstring>

#include "hal_fixture.h"
#include "hal_overlay.h"
#include "hx41_map.h"
#include "sim/memory.h"

// The link map of this test: overlay 2 has an image in flash, the others are empty.
extern "C" const HAL_OVERLAY_DESC_T g_halOverlayDescs[HAL_OVERLAY_LOCATION_QTY][HAL_OVERLAY_INT_SRAM_ID_QTY] = {
    {{}, {}, {0x88100000u, 0x88100040u, 0x81C08000u, 0x81C08040u, 0, 0}, {}, {}, {}},
};

namespace {
UINT8* At(UINT32 address) { return reinterpret_cast<UINT8*>(static_cast<uintptr_t>(address)); }
}

TEST_F(HalTest, OneOverlayAtATimeLoadsFromFlashAndUnloadClearsIt)
{
    // Fills the 0x40 bytes that overlay 2 loads from, 0x88100000 being offset 0x100000 in flash;
    // byte 0x3F checked below is the last one copied.
    std::memset(sim::Memory::Instance().FlashForModel() + 0x100000, 0x5A, 0x40);
    g_halOverlayOwners[0] = HAL_OVERLAY_FREE;

    EXPECT_EQ(hal_OverlayLoad(HAL_OVERLAY_INT_SRAM_ID_2), HAL_ERR_NO);
    EXPECT_EQ(At(0x81C08000u)[0x3F], 0x5A);
    // Overlay 5 is empty too, but the busy answer comes before that could assert.
    EXPECT_EQ(hal_OverlayLoad(HAL_OVERLAY_INT_SRAM_ID_5), HAL_ERR_RESOURCE_BUSY);
    EXPECT_EQ(hal_OverlayUnload(HAL_OVERLAY_INT_SRAM_ID_5), HAL_ERR_RESOURCE_BUSY);
    EXPECT_EQ(g_halOverlayOwners[0], 2u);

    EXPECT_EQ(hal_OverlayUnload(HAL_OVERLAY_INT_SRAM_ID_2), HAL_ERR_NO);
    EXPECT_EQ(At(0x81C08000u)[0x3F], 0);
    EXPECT_EQ(g_halOverlayOwners[0], HAL_OVERLAY_FREE);
}

TEST_F(HalTest, UnknownAndEmptyOverlaysAssert)
{
    g_halOverlayOwners[0] = HAL_OVERLAY_FREE;
    EXPECT_ASSERTED(Run([] { hal_OverlayLoad(HAL_OVERLAY_FAST_CPU_RAM_ID_0); }), "HAL Overlay Unknown overlay id 65536");
    EXPECT_ASSERTED(Run([] { hal_OverlayLoad(HAL_OVERLAY_INT_SRAM_ID_1); }),
                    "HAL Overlay: Attempt to load an empty overlay, id:1");
}
