// A store that keeps its record in RAM and writes it back in "vfs_async", on the flash file
// system at "/" brought up as the bring-up does it: the posted write-backs run when a test says
// so, and each step runs on the simulated processor.
#pragma once

#include <functional>

#include "os_doubles.h"
#include "sffs_fixture.h"
#include "vfs.h"

class WriteBackTest : public SffsTest {
protected:
    // Inside a run: the file system at "/" (made on a blank flash) and a "vfs_async" task that
    // takes posted write-backs, none pending.
    static void BringUpRoot()
    {
        block_device_t* dev = BringUpDevice();
        ASSERT_NE(dev, nullptr);
        BringUpVfsRoot(dev);
        ExpectWriteBacks();
    }
    // The same after a restart: the file system must come up as it was left.
    static void RestartRoot()
    {
        StartUpRoot();
        ExpectWriteBacks();
    }
    static void ExpectWriteBacks()
    {
        g_vfs_async_handle = 1;
        os_doubles::g.posted.clear();
    }

    // Runs the callbacks posted to "vfs_async"; how many ran.
    static int RunWriteBacks() { return os_doubles::RunPosted(); }

    void InRun(const std::function<void()>& body)
    {
        const sim::RunResult r = RunOpened(body);
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }
    void AfterPowerCycle(const std::function<void()>& body)
    {
        const sim::RunResult r = RunAfterPowerCycle(body);
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }
};
