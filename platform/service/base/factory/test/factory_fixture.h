// The factory area on the simulated flash, with "vfs_async" standing by for write-backs and
// helpers that read and make records from the host side.
#pragma once

#include <cstdint>
#include <cstring>

#include "factory.h"
#include "factory_internal.h"
#include "flash_fixture.h"
#include "vds.h"
#include "vfs.h"

class FactoryTest : public FlashTest {
protected:
    static constexpr UINT32 kMarker = offsetof(FACTORY_BLOCK_T, supplementary);   // a field the tests number

    FactoryTest() { EraseOnHost(FACTORY_AREA_OFFSET, FACTORY_AREA_SIZE); }

    // Inside a run: the area loaded, with "vfs_async" running.
    static void Boot()
    {
        g_vfs_async_handle = 1;
        os_doubles::g.posted.clear();
        ASSERT_EQ(FACTORY_Init(), 0);
    }

    // Writes the marker and lets "vfs_async" write the record.
    static void WriteMarker(UINT32 value)
    {
        ASSERT_EQ(FACTORY_WriteField(kMarker, sizeof value, reinterpret_cast<UINT8*>(&value)), 0);
        ASSERT_EQ(os_doubles::RunPosted(), 1);
    }
    static UINT32 Marker()
    {
        UINT32 value = 0;
        EXPECT_EQ(FACTORY_ReadField(kMarker, sizeof value, reinterpret_cast<UINT8*>(&value)), 0);
        return value;
    }

    static FACTORY_BLOCK_T Block(UINT32 b)
    {
        FACTORY_BLOCK_T r;
        std::memcpy(&r, Flash() + FACTORY_AREA_OFFSET + FACTORY_BLOCK_SIZE * b, sizeof r);
        return r;
    }
    static bool BlockValid(UINT32 b)
    {
        const FACTORY_BLOCK_T r = Block(b);
        return r.version == FACTORY_VERSION && r.crc == vds_CRC32(&r, FACTORY_CRC_LENGTH) && r.crcInverted == ~r.crc;
    }
    // A record made on the host: sealed with its CRC unless told otherwise.
    static FACTORY_BLOCK_T Record(UINT32 sequence, UINT32 marker)
    {
        FACTORY_BLOCK_T r;
        std::memset(&r, 0x5A, sizeof r);
        r.version = FACTORY_VERSION;
        std::memcpy(r.supplementary, &marker, sizeof marker);
        r.sequence = sequence;
        r.crc = vds_CRC32(&r, FACTORY_CRC_LENGTH);
        r.crcInverted = ~r.crc;
        return r;
    }
    static void Put(UINT32 b, const FACTORY_BLOCK_T& r)
    {
        std::memcpy(Flash() + FACTORY_AREA_OFFSET + FACTORY_BLOCK_SIZE * b, &r, sizeof r);
    }

    void InRun(const std::function<void()>& body)
    {
        const sim::RunResult r = RunOpened(body);
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }
    // The erases of the area since the chip started, by first offset.
    std::vector<std::uint32_t> Erases()
    {
        std::vector<std::uint32_t> out;
        for (const auto& op : ProgramsAndErases()) {
            if (op.kind == sim::SpiFlashModel::OpKind::Erase) { out.push_back(op.address); }
        }
        return out;
    }
};
