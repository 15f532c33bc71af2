// The SMS store on the flash file system at "/", brought up as the bring-up does it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sms_dm.h"
#include "sms_dm_internal.h"
#include "write_back_fixture.h"

class SmsDmTest : public WriteBackTest {
protected:
    using Data = std::array<UINT8, SMS_DM_DATA_SIZE>;

    // Inside a run: the file system at "/" (made on a blank flash), then SMS_DM_Init.
    static void Boot()
    {
        BringUpRoot();
        ASSERT_EQ(SMS_DM_Init(), 0);
    }

    // A record's content: status byte first, the rest told apart by seed.
    static Data Sms(UINT8 status, std::uint32_t seed)
    {
        Data d {};
        const std::vector<std::uint8_t> p = Pattern(d.size(), seed);
        std::memcpy(d.data(), p.data(), d.size());
        d[0] = status;
        return d;
    }

    static UINT16 Add(const Data& d, CFW_SIM_ID sim)
    {
        UINT16 index = 0xAAAA;
        Data copy = d;
        EXPECT_EQ(SMS_DM_Add(&index, copy.data(), sim), 0);
        return index;
    }

    static Data Read(UINT16 index)
    {
        Data d {};
        EXPECT_EQ(SMS_DM_Read(index, d.data()), 0) << "record " << index;
        return d;
    }

    static std::vector<UINT16> Listed(UINT8 status, CFW_SIM_ID sim)
    {
        std::vector<UINT16> out(SMS_DM_RECORDS_PER_SIM, 0xAAAA);
        out.resize(SMS_DM_GetIndexByStatus(out.data(), status, sim));
        return out;
    }

    // The file as it is on the flash: the exact image, or what was read of it.
    static std::vector<std::uint8_t> FileBytes()
    {
        std::vector<std::uint8_t> bytes(sizeof(SMS_DM_NV) + 1);
        const ssize_t n = vfs_sfile_read(SMS_DM_FILE_NAME, bytes.data(), bytes.size());
        bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return bytes;
    }
    static std::vector<std::uint8_t> Image()
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&g_sms_dm_nv);
        return {p, p + sizeof g_sms_dm_nv};
    }
};
