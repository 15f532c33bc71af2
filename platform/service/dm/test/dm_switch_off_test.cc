// The switch-off path on the simulated chip under the kernel: what it stops and saves, in which
// order, and how the module ends (restart or power-down), after a power-on by key or otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "cfw_nv.h"
#include "cos.h"
#include "dm.h"
#include "dm_power_state.h"
#include "pmd_m.h"
#include "sim/models/misc_models.h"
#include "sim_kernel.h"
#include "sxr_sbx.h"
#include "vfs.h"

namespace {

// What the neighbours of the switch-off path saw, in the order they saw it.
std::vector<std::string> g_steps;
std::vector<UINT8> g_storedSoftReset;   // the soft-reset value of each record write

void Step(const std::string& what) { g_steps.push_back(what); }

// A flash file system that keeps nothing: the record starts from defaults; its writes are seen.
ssize_t NoRecord(void*, const char*, void*, size_t) { return -1; }
ssize_t RecordWrite(void*, const char*, const void* data, size_t size)
{
    if (size == sizeof(CFW_NV)) {
        g_storedSoftReset.push_back(static_cast<const UINT8*>(data)[offsetof(CFW_NV, sim_soft_reset)]);
        Step("record written");
    }
    return static_cast<ssize_t>(size);
}

}  // namespace

extern "C" {
// The services the switch-off path calls, watched (the power driver's rail among them: this test
// does not open it).
UINT32 CFW_NwDeRegisterEX(void) { Step("network detached"); return 0; }
INT32 VDS_CacheFlushAll(void) { Step("flash cache flushed"); return 0; }
void pmd_EnablePower(PMD_POWER_ID_T id, BOOL on) { Step("rail " + std::to_string(id) + (on ? " on" : " off")); }

}

namespace {

enum class Ending { SwitchOff, SwitchOffAndRestart, Reset };

struct Case {
    const char* what;
    UINT8 powerOnCause;
    Ending ending;
    sim::StopReason stop;
    UINT32 hostEvent;        // the device manager's last word to the host
    std::vector<std::string> steps;
    UINT8 softReset;         // in the last record written
};

constexpr int kStaticMailboxes = 40;   // the kernel's, taken before the OS layer's tasks
Ending g_ending;

void SwitchOffTask(void*)
{
    switch (g_ending) {
    case Ending::SwitchOff: DM_DeviceSwithOff(FALSE);
    case Ending::SwitchOffAndRestart: DM_DeviceSwithOff(TRUE);
    case Ending::Reset: DM_Reset();
    }
}

const std::vector<std::string> kSwitchOffSteps = {"network detached", "rail 7 off", "record written", "flash cache flushed"};

}  // namespace

TEST(DmSwitchOff, StopsSavesAndEndsAsAsked)
{
    const Case kCases[] = {
        {"power on by key, switch off", DM_POWRN_ON_CAUSE_KEY, Ending::SwitchOff, sim::StopReason::PowerOff, 0xDEADD0FFu,
         kSwitchOffSteps, 3},
        {"restart, switch off with restart", DM_POWRN_ON_CAUSE_RESET, Ending::SwitchOffAndRestart,
         sim::StopReason::Reset, 0, kSwitchOffSteps, 2},
        {"reset at once", DM_POWRN_ON_CAUSE_KEY, Ending::Reset, sim::StopReason::Reset, 0xAABB1212u, {"rail 7 off"}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        g_steps.clear();
        g_storedSoftReset.clear();
        g_ending = c.ending;
        sim::Board board;
        sim::Chip chip(board);
        const sim::RunResult r = sx_sim::RunKernel(chip, [&] {
            for (int i = 0; i < kStaticMailboxes; ++i) { (void)sxr_NewMailBox(); }
            COS_SetHeapSizeSource([](CSW_CONFIG_T* sizes) { *sizes = CSW_CONFIG_T{358400, 1228800}; });
            ASSERT_TRUE(csw_MemIint());
            dm::SetPowerOnCause(c.powerOnCause);
            static vfs_ops_t ops{};
            ops.sfile_read = NoRecord;
            ops.sfile_write = RecordWrite;
            ASSERT_EQ(vfs_register("/", &ops, nullptr), 0);
            vfs_async_init();
            ASSERT_EQ(NV_Init(), 0);
            g_steps.clear();              // the defaults' own write-back is not the switch-off's
            g_storedSoftReset.clear();
            (void)sx_sim::StartTask("switch-off", 100, SwitchOffTask);
        }, sim::Seconds(5));
        EXPECT_EQ(r.reason, c.stop) << r.message;
        EXPECT_EQ(g_steps, c.steps);
        if (!g_storedSoftReset.empty()) { EXPECT_EQ(g_storedSoftReset.back(), c.softReset); }

        std::vector<UINT32> words;
        for (const auto& e : chip.Model<sim::DebugHostModel>().Events()) { words.push_back(e.word); }
        const bool sent = std::find(words.begin(), words.end(), c.hostEvent) != words.end();
        if (c.hostEvent != 0) { EXPECT_TRUE(sent) << std::hex << c.hostEvent; }
        const bool switchOffSent = std::find(words.begin(), words.end(), 0xDEADD0FFu) != words.end();
        EXPECT_EQ(switchOffSent, c.ending == Ending::SwitchOff);
    }
}
