// The PC calibration tool at the far end of the host link: it finds the shared record through the
// map engine's table, reads and writes the records and the command word with the link's memory
// commands, and finds what it burned after the module restarts. The tool is a small double that
// uses only those frames.
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>

#include "calib_doubles.h"
#include "calib_m.h"
#include "calib_tool_link.h"
#include "host_link_fixture.h"
#include "hx41_ram_layout.h"
#include "memd_m.h"

#include "sxr_mem.h"

// The OS layer's allocation, which the partial burns use, over the kernel's heap: the OS layer's
// own heaps come with the platform's start, which this test does not run.
extern "C" PVOID CSW_Malloc(UINT32 nSize) { return _sxr_HMalloc(nSize, 0); }
extern "C" BOOL CSW_Free(PVOID pMemBlock)
{
    _sxr_HFree(&pMemBlock);
    return TRUE;
}

// The clock tree's votes, which the DMA engine's driver names: the tree is not started here (the
// engine's clock is never looked up), so no vote is ever cast.
extern "C" bool hal_SwRequestClk(uint32_t, uint32_t) { return true; }
extern "C" void hal_SwReleaseClk(uint32_t) {}

namespace {

constexpr sim::Time kStep = sim::Milliseconds(20);          // between the tool's requests
constexpr sim::Time kBurnTime = sim::Milliseconds(600);     // four sector erases and 16 KB of programs
constexpr u32 kFrameTicks = 77;                             // about a TDMA frame

using calib_tool::Bytes;
using calib_tool::Le32;

class CalibToolTest : public HostLinkTest {
protected:
    CalibToolTest()
    {
        calib_doubles::Reset();
        std::memset(sim::Memory::Instance().FlashForModel() + CALIB_FLASH_OFFSET, 0xFF, CALIB_FLASH_SIZE);
    }

    // The module as far as the tool sees it: the map engine, the flash, the daemon registered
    // and run once per frame by a task standing in for the physical layer's frame start.
    sim::RunResult RunModule(sim::Time limit)
    {
        return Boot([] {
            hal_MapEngineOpen();
            static const MEMD_FLASH_CONFIG_T kBoardConfig {{0x100A2206, 0x00010011}};
            (void)memd_FlashOpen(&kBoardConfig);
            calib_DaemonInit();
            calib_RegisterYourself();
            sx_sim::StartTask("Frame start", 20, [](void*) {
                for (;;) {
                    calib_DaemonProcess();
                    sxr_Sleep(kFrameTicks);
                }
            });
        }, limit);
    }

    // The tool's step at simulated time `at`, taken with what the module answered by then.
    void ToolAt(sim::Time at, std::function<void()> step) { chip->Events().At(at, std::move(step)); }
    void Send(const trace::Bytes& frame) { host.Send(frame); }

    // The data of the last read answered with `id`.
    std::optional<std::vector<std::uint8_t>> Answer(char id) { return calib_tool::Answer(Records<trace::Dump>(), id); }
    UINT32 Word(char id)
    {
        const auto data = Answer(id);
        EXPECT_TRUE(data.has_value()) << "no answer " << id;
        return data ? Le32(*data, 0) : 0;
    }

    // Steps from `at` on: the tool finds the shared record (answers 'm', then 'r': its first words).
    void FindRecord(sim::Time at)
    {
        ToolAt(at, [this] { Send(trace::ReadMemory(HX_HAL_MAP_TABLE_ADDR + HAL_MAP_ID_CALIB * 8 + 4, 4, 4, 'm')); });
        ToolAt(at + kStep, [this] {
            record = Word('m');
            Send(trace::ReadMemory(record, offsetof(CALIB_CALIBRATION_T, hstPa), 4, 'r'));
        });
    }
    UINT32 Field(std::size_t offset)
    {
        const auto data = Answer('r');
        EXPECT_TRUE(data.has_value());
        return data ? Le32(*data, offset) : 0;
    }

    UINT32 record = 0;
};

TEST_F(CalibToolTest, TheToolsValuesReachTheDriversAndSurviveARestartOnceBurned)
{
    constexpr INT32 kTrim = 58;
    const UINT32 trimOffset = offsetof(CALIB_XCV_T, param);
    FindRecord(kStep);
    ToolAt(3 * kStep, [&] {
        EXPECT_EQ(Field(offsetof(CALIB_CALIBRATION_T, paramStatus)), CALIB_PARAM_DEFAULT);
        EXPECT_EQ(Field(offsetof(CALIB_CALIBRATION_T, command)), CALIB_CMD_NOT_ACCESSIBLE);
        const UINT32 hstXcv = Field(offsetof(CALIB_CALIBRATION_T, hstXcv));
        Send(trace::WriteMemory(hstXcv + trimOffset, 4, Bytes(static_cast<UINT32>(kTrim))));
        Send(trace::WriteMemory(record + offsetof(CALIB_CALIBRATION_T, command), 4, Bytes(CALIB_CMD_UPDATE)));
    });
    ToolAt(4 * kStep, [&] {
        Send(trace::ReadMemory(record + offsetof(CALIB_CALIBRATION_T, command), 4, 4, 'u'));
        Send(trace::ReadMemory(Field(offsetof(CALIB_CALIBRATION_T, xcv)) + trimOffset, 4, 4, 'w'));
    });
    ToolAt(5 * kStep, [&] {
        EXPECT_EQ(Word('u'), CALIB_CMD_DONE);
        EXPECT_EQ(Word('w'), static_cast<UINT32>(kTrim)) << "the working record the drivers read";
        Send(trace::WriteMemory(record + offsetof(CALIB_CALIBRATION_T, command), 4, Bytes(CALIB_CMD_FLASH_BURN)));
    });
    ToolAt(5 * kStep + kBurnTime, [&] { Send(trace::ReadMemory(record + offsetof(CALIB_CALIBRATION_T, command), 4, 4, 'b')); });
    ToolAt(6 * kStep + kBurnTime, [&] { EXPECT_EQ(Word('b'), CALIB_CMD_DONE); });
    sim::RunResult r = RunModule(7 * kStep + kBurnTime);
    ASSERT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;
    EXPECT_EQ(calib_doubles::g.updates, 3);

    // The module restarts; the tool finds the burned value in force.
    Reset();
    view = trace::TraceView {};
    FindRecord(kStep);
    ToolAt(3 * kStep, [&] {
        EXPECT_EQ(Field(offsetof(CALIB_CALIBRATION_T, paramStatus)), CALIB_PARAM_CALIBRATED);
        Send(trace::ReadMemory(Field(offsetof(CALIB_CALIBRATION_T, xcv)) + trimOffset, 4, 4, 'x'));
    });
    ToolAt(4 * kStep, [&] { EXPECT_EQ(Word('x'), static_cast<UINT32>(kTrim)); });
    r = RunModule(5 * kStep);
    ASSERT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;
}

}  // namespace
