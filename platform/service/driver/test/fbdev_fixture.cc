/*
 * Derives a block's bytes from its number and version, and passes them through the flash block
 * device. Writing and checking both compute the bytes with BlockContent, so a test keeps only
 * version numbers and no copies of data. Prepare records those versions in versions_ while it
 * brings the region to a known state. The erase-block helpers bypass the device and read the
 * headers in flash.
 */
#include "fbdev_fixture.h"

#include <cstring>

Block BlockContent(std::uint32_t lb, std::uint32_t version)
{
    Block out;
    // The sum alone can repeat: block 7 version 0 and block 0 version 31 both start from 217.
    // Bytes 0 and 1 hold the block and the version, each modulo 256, and tell such pairs apart.
    for (std::uint32_t i = 0; i < out.size(); ++i) { out[i] = static_cast<std::uint8_t>(lb * 31 + version * 7 + i); }
    out[0] = static_cast<std::uint8_t>(lb);
    out[1] = static_cast<std::uint8_t>(version);
    return out;
}

Block Filled(std::uint8_t value)
{
    Block out;
    out.fill(value);
    return out;
}

block_device_t* Create(const FbdevGeometry& g, bool readOnly)
{
    return flashBlockDeviceCreate(g.offset, g.size, g.ebSize, g.pbSize, readOnly);
}

block_device_t* CreateOrFormat(const FbdevGeometry& g)
{
    block_device_t* dev = Create(g);
    if (dev != nullptr) { return dev; }
    if (flashBlockDeviceFormat(g.offset, g.size, g.ebSize, g.pbSize) == 0) { return nullptr; }
    return Create(g);
}

Block ReadBlock(block_device_t* dev, std::uint32_t lb)
{
    Block out = Filled(0xA5);   // poison: a read that fills nothing shows up
    EXPECT_EQ(dev->block_size, static_cast<int>(out.size()));
    // The EXPECT above does not stop the test, so this condition keeps a device with larger blocks
    // from writing past the array.
    if (dev->block_size == static_cast<int>(out.size())) { EXPECT_EQ(bdev_read(dev, lb, 1, out.data()), 1); }
    return out;
}

int WriteBlock(block_device_t* dev, std::uint32_t lb, std::uint32_t version)
{
    const Block data = BlockContent(lb, version);
    return bdev_write(dev, lb, 1, data.data());
}

std::uint8_t EbMarker(const FbdevGeometry& g, std::uint32_t eb) { return FlashTest::Flash()[g.offset + eb * g.ebSize]; }

std::uint32_t EbEraseCount(const FbdevGeometry& g, std::uint32_t eb)
{
    std::uint32_t count = 0;
    std::memcpy(&count, FlashTest::Flash() + g.offset + eb * g.ebSize + 4, sizeof count);
    return count;
}

void FbdevRewriteTest::Prepare(std::uint32_t used, const std::vector<Rewrite>& prefill)
{
    // The same order as the writes below: version 0 first, then the prefill, where a later entry
    // for a block replaces an earlier one.
    versions_.assign(kBlocks, kNone);
    for (std::uint32_t lb = 0; lb < used; ++lb) { versions_[lb] = 0; }
    for (const Rewrite& w : prefill) { versions_[w.lb] = w.version; }
    sim::RunResult r = RunOpened([&] {
        block_device_t* dev = CreateOrFormat(kRewriteRegion);
        ASSERT_NE(dev, nullptr);
        for (std::uint32_t lb = 0; lb < used; ++lb) { ASSERT_EQ(WriteBlock(dev, lb, 0), 1); }
        for (const Rewrite& w : prefill) { ASSERT_EQ(WriteBlock(dev, w.lb, w.version), 1); }
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

void FbdevRewriteTest::ExpectBlocks(block_device_t* dev, const std::vector<std::uint32_t>& versions)
{
    const Block erased = Filled(0xFF);
    for (std::uint32_t lb = 0; lb < versions.size(); ++lb) {
        ASSERT_EQ(ReadBlock(dev, lb), versions[lb] == kNone ? erased : BlockContent(lb, versions[lb])) << "block " << lb;
    }
}
