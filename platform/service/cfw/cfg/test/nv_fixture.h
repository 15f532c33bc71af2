// The NV record on the flash file system at "/", brought up as the bring-up does it, with the
// "vfs_async" task's posted write-backs run when a test says so.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cfw_nv.h"
#include "os_doubles.h"
#include "sffs_fixture.h"
#include "vfs.h"

class NvTest : public SffsTest {
protected:
    // Inside a run: the file system at "/" (made on a blank flash), then NV_Init.
    static void Boot()
    {
        block_device_t* dev = BringUpDevice();
        ASSERT_NE(dev, nullptr);
        BringUpVfsRoot(dev);
        g_vfs_async_handle = 1;
        os_doubles::g.posted.clear();
        ASSERT_EQ(NV_Init(), 0);
    }

    // Runs the callbacks posted to "vfs_async"; how many ran.
    static int RunWriteBacks()
    {
        int n = 0;
        while (!os_doubles::g.posted.empty()) {
            const os_doubles::Callback c = os_doubles::g.posted.front();
            os_doubles::g.posted.pop_front();
            c.fn(c.param);
            ++n;
        }
        return n;
    }

    static std::vector<std::uint8_t> FileBytes()
    {
        std::vector<std::uint8_t> bytes(sizeof(CFW_NV) + 1);
        const ssize_t n = vfs_sfile_read(NV_FILE_NAME, bytes.data(), bytes.size());
        bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return bytes;
    }

    static CFW_NV FileRecord()
    {
        CFW_NV nv{};
        const std::vector<std::uint8_t> bytes = FileBytes();
        EXPECT_EQ(bytes.size(), sizeof nv);
        std::memcpy(&nv, bytes.data(), std::min(bytes.size(), sizeof nv));
        return nv;
    }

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
