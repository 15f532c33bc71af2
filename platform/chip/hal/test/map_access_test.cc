// The HAL's record in the map engine, read and written as the host tools do: from the fixed
// pointer to the table, slot 0, and the access record behind it.
#include "hal_fixture.h"
#include "hal_lps.h"
#include "hal_map_access.h"
#include "hal_map_engine.h"
#include "hal_sys.h"

namespace {

HAL_MAP_ACCESS_T* HostViewOfTheRecord()
{
    const auto* table = reinterpret_cast<const HAL_MAP_TABLE_T*>(static_cast<uintptr_t>(HX_FIXED_WORD(HX_HAL_FIXED_POINTER_ADDR)));
    return static_cast<HAL_MAP_ACCESS_T*>(table->modules[HAL_MAP_ID_HAL].access);
}

TEST_F(HalTest, TheHalRegistersItsVersionAndItsAccessRecord)
{
    hal_MapEngineOpen();
    hal_RegisterYourself();
    const HAL_MAP_MODULE_T& hal = g_halMapTable.modules[HAL_MAP_ID_HAL];
    ASSERT_NE(hal.version, nullptr);
    EXPECT_EQ(hal.version->revision, 0xFFFFFFFFu);
    EXPECT_EQ(hal.version->number, 13u);
    EXPECT_EQ(hal.version->date, 20181218u);
    EXPECT_STREQ(hal.version->string, "HAL for Hx41_chip in debug Branch: none");
    ASSERT_EQ(HostViewOfTheRecord(), &g_halMapAccess);
    EXPECT_EQ(g_halMapAccess.sys.halSysSystemFreq, &g_halSysSystemFreq);
    EXPECT_EQ(g_halMapAccess.sys.halSysFreqScalRegistry, nullptr);
    EXPECT_EQ(g_halMapAccess.sys.halSysLpsLock, &g_halSysLpsLock);
    EXPECT_EQ(g_halMapAccess.lpsCtx, &g_halLpsCtx);
    EXPECT_EQ(g_halMapAccess.lpsForceNoSleepPtr, &g_halLpsForceNoSleep);
}

// The record's control is the one the profiling code records through: the host sees each word,
// and stopping recording from the host stops it.
TEST_F(HalTest, ProfilingRecordsThroughTheHalsMapRecord)
{
    hal_MapEngineOpen();
    hal_RegisterYourself();
    hal_DbgPxtsOpen();
    HAL_PROFILE_CONTROL_T& host = HostViewOfTheRecord()->profileControl;
    ASSERT_NE(host.startAddr, nullptr);
    EXPECT_EQ(host.size, HAL_DBG_PXTS_BUFFER_SIZE);

    hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_HAL, 0x123);
    EXPECT_EQ(host.startAddr[0] & 0xFFFF, 0x123u);
    EXPECT_EQ(host.writePointer, host.startAddr + 1);
    EXPECT_EQ(host.remainingSize, 4u);

    host.config = 1;
    hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_HAL, 0x124);
    EXPECT_EQ(host.remainingSize, 4u) << "recorded while the host stopped it";
    host.config = 0;
    hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_HAL, 0x125);
    EXPECT_EQ(host.startAddr[1] & 0xFFFF, 0x125u);
}

}  // namespace
