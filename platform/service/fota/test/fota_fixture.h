// The update files on the flash file system at "/": status files and packages made by the
// tests, and a flash region whose bytes a package is made for.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "fota.h"
#include "fota_helper.h"
#include "vds.h"
#include "write_back_fixture.h"

class FotaTest : public WriteBackTest {
protected:
    static constexpr std::uint32_t kRegion = 0x200000;   // inside the firmware's area
    static constexpr std::uint32_t kRegionSize = 0x800;

    FotaTest() { Restore(kRegion, Pattern(kRegionSize, 77)); }

    static FOTA_ENV_T Env(const char* idx = "fota.idx") { return {"fota.pack", idx, 0, 0, 0, 0}; }

    static std::vector<std::uint8_t> Status(UINT32 state, bool crcRight = true)
    {
        FOTA_STATUS_T s {state, vds_CRC32(&state, 4) ^ (crcRight ? 0u : 1u)};
        const auto* p = reinterpret_cast<const std::uint8_t*>(&s);
        return {p, p + sizeof s};
    }
    static void Put(const char* name, const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_EQ(vfs_file_write(name, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << name;
    }
    // The file's bytes, empty when it does not exist.
    static std::vector<std::uint8_t> Get(const char* name)
    {
        std::vector<std::uint8_t> out(64);
        const int fd = vfs_open(name, VFS_O_RDONLY);
        if (fd < 0) { return {}; }
        const ssize_t n = vfs_read(fd, out.data(), out.size());
        EXPECT_EQ(vfs_close(fd), 0);
        out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return out;
    }
    static bool Exists(const char* name)
    {
        const int fd = vfs_open(name, VFS_O_RDONLY);
        return fd >= 0 && vfs_close(fd) == 0;
    }

    // A package for the region [offset, offset + length) of the flash as it is now.
    static std::vector<std::uint8_t> Package(std::size_t bodySize, std::uint32_t address = kRegion,
                                             std::uint32_t length = kRegionSize)
    {
        const std::vector<std::uint8_t> body = Pattern(bodySize, 5);
        FOTA_PACK_HEADER_T h {};
        std::memcpy(h.magic, FOTA_PACK_MAGIC, sizeof h.magic);
        const std::uint32_t offset = address & 0xFFFFFF;
        h.flashCrc = offset < 0x400000 && length <= 0x400000 - offset ? vds_CRC32(Flash() + offset, length) : 0;
        h.flashAddress = address;
        h.flashLength = length;
        h.bodyCrc = vds_CRC32(body.data(), static_cast<UINT32>(body.size()));
        h.bodyLength = static_cast<UINT32>(body.size());
        std::vector<std::uint8_t> out(sizeof h);
        std::memcpy(out.data(), &h, sizeof h);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    static FOTA_PACK_HEADER_T& Header(std::vector<std::uint8_t>& package)
    {
        return *reinterpret_cast<FOTA_PACK_HEADER_T*>(package.data());
    }
};
