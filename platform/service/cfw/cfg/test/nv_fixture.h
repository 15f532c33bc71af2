// The NV record on the flash file system at "/", brought up as the bring-up does it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cfw_nv.h"
#include "vfs.h"
#include "write_back_fixture.h"

class NvTest : public WriteBackTest {
protected:
    // Inside a run: the file system at "/" (made on a blank flash), then NV_Init.
    static void Boot()
    {
        BringUpRoot();
        ASSERT_EQ(NV_Init(), 0);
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
};
