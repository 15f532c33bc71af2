// The FS_ API's root volume on the VDS partition "VDS0" in the simulated flash, brought up as
// the bring-up does it: the volume passes dosfstools' check and a restart finds the file again;
// power cuts while the flush task's steps write the files' blocks and collect; the volume as USB
// mass storage reads and writes it through the block hooks the device table installs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flash_fixture.h"
#include "fs_api.h"
#include "umss_m.h"
#include "drv_flash.h"
#include "vds.h"
#include "vds_cache.h"

namespace {

std::u16string U(const char* s)
{
    std::u16string out;
    for (; *s != 0; ++s) { out.push_back(char16_t(*s)); }
    return out;
}
const UINT16* W(const std::u16string& s) { return reinterpret_cast<const UINT16*>(s.c_str()); }

class VdsFsTest : public FlashTest {
protected:
    VdsFsTest() { EraseOnHost(0x3F6000, 0x4000); }
    static void BringUp()
    {
        ASSERT_EQ(VDS_Init(), 0);
        ASSERT_EQ(DSM_DevInit(), 0);
        ASSERT_EQ(FS_PowerOn(), 0);
        if (FS_HasFormatted("VDS0", 1) == ERR_FS_NOT_FORMAT) { ASSERT_EQ(FS_Format("VDS0", 1, 0), 0); }
        ASSERT_EQ(FS_MountRoot(nullptr), 0);
    }
    static int HostShell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
};

TEST_F(VdsFsTest, RootVolumeOnTheFlashStoreSurvivesARestartAndPassesFsck)
{
    std::vector<UINT8> data(3000);
    for (size_t i = 0; i < data.size(); ++i) { data[i] = UINT8(i * 7); }
    std::vector<UINT8> image;
    ASSERT_EQ(RunOpened([&] {
        BringUp();
        ASSERT_EQ(FS_MakeDir(W(U("/settings")), 0), 0);
        const INT32 fd = FS_Create(W(U("/settings/a long file name.dat")), 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(FS_Write(fd, data.data(), UINT32(data.size())), INT32(data.size()));
        ASSERT_EQ(FS_Close(fd), 0);
        UINT32 blocks = 0, size = 0;
        ASSERT_EQ(VDS_GetPartitionInfo(0, &blocks, &size), 0);
        image.resize(blocks * 512);
        for (UINT32 b = 0; b < blocks; ++b) { ASSERT_EQ(VDS_ReadBlock(0, b, image.data() + b * 512), 0); }
    }).reason, sim::StopReason::Returned);

    if (std::system("command -v fsck.fat >/dev/null 2>&1") == 0) {
        const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/vds_fs_" + std::to_string(getpid()) + ".img";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
        EXPECT_EQ(std::system(("fsck.fat -n '" + path + "' >/dev/null 2>&1").c_str()), 0);
        EXPECT_EQ(std::system(("mdir -i '" + path + "' -b ::/settings | grep -q 'a long file name.dat'").c_str()), 0);
        std::remove(path.c_str());
    }

    ASSERT_EQ(RunAfterPowerCycle([&] {
        BringUp();
        const INT32 fd = FS_Open(W(U("/settings/a long file name.dat")), FS_O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        std::vector<UINT8> back(4000);
        EXPECT_EQ(FS_Read(fd, back.data(), 4000), 3000);
        back.resize(3000);
        EXPECT_EQ(back, data);
        EXPECT_EQ(FS_Close(fd), 0);
    }).reason, sim::StopReason::Returned);
}

std::vector<UINT8> FileContent(UINT32 size, UINT32 seed)
{
    std::vector<UINT8> b(size);
    for (UINT32 i = 0; i < size; ++i) { b[i] = UINT8(i * 13 + seed * 29 + (i >> 9)); }
    return b;
}

// The flush task's steps until the write cache and the flash driver's queue are empty; a step
// that finds no space has started a collection, which the next runs.
void FlushSteps()
{
    for (int steps = 0; VDS_CacheGetBlkCnt() != 0 || DRV_CacheGetNodeCount() != 0; ++steps) {
        ASSERT_LT(steps, 1000);
        const INT32 r = VDS_CacheFlush();
        ASSERT_TRUE(r == 0 || r == ERR_VDS_NO_SPACE) << r;
    }
}

std::vector<UINT8> ReadFile(const char* name, INT32* opened)
{
    std::vector<UINT8> back(4096);
    *opened = FS_Open(W(U(name)), FS_O_RDONLY, 0);
    if (*opened < 0) { return {}; }
    const INT32 n = FS_Read(*opened, back.data(), UINT32(back.size()));
    EXPECT_GE(n, 0);
    EXPECT_EQ(FS_Close(*opened), 0);
    back.resize(std::size_t(std::max(n, 0)));
    return back;
}

// Files rewritten and created through the write cache, their blocks put on the flash by the
// flush task's steps, with the collections the nearly full partition needs between them; the
// power is cut at every program and erase. The restart goes through the bring-up's mount path;
// a change whose steps had all ended reads back, one cut short reads, block by block, old or new.
TEST_F(VdsFsTest, PowerCutWhileTheFlushStepsWriteFilesLosesNothingAcknowledged)
{
    constexpr UINT32 kSize = 1500;
    ASSERT_EQ(RunOpened([&] {
        BringUp();
        const INT32 fd = FS_Create(W(U("/a.dat")), 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(FS_Write(fd, FileContent(kSize, 1).data(), kSize), INT32(kSize));
        ASSERT_EQ(FS_Close(fd), 0);
    }).reason, sim::StopReason::Returned);
    int acknowledged = 0;        // 1: a.dat rewritten, 2: b.dat created too
    const auto setup = [] {
        BringUp();
        ASSERT_EQ(VDS_CacheInit(), 0);
        VDS_CacheFlushAllowed();
    };
    const auto workload = [&] {
        acknowledged = 0;
        INT32 fd = FS_Open(W(U("/a.dat")), FS_O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(FS_Write(fd, FileContent(kSize, 2).data(), kSize), INT32(kSize));
        ASSERT_EQ(FS_Close(fd), 0);
        FlushSteps();
        acknowledged = 1;
        fd = FS_Create(W(U("/b.dat")), 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(FS_Write(fd, FileContent(700, 3).data(), 700), 700);
        ASSERT_EQ(FS_Close(fd), 0);
        FlushSteps();
        acknowledged = 2;
    };
    const auto check = [&] {
        BringUp();
        INT32 opened = 0;
        const std::vector<UINT8> a = ReadFile("/a.dat", &opened);
        ASSERT_GE(opened, 0);
        ASSERT_EQ(a.size(), kSize);
        const std::vector<UINT8> oldA = FileContent(kSize, 1), newA = FileContent(kSize, 2);
        if (acknowledged >= 1) {
            EXPECT_EQ(a, newA) << "a.dat rewritten and flushed";
        } else {
            for (UINT32 at = 0; at < kSize; at += 512) {
                const UINT32 n = std::min<UINT32>(512, kSize - at);
                const bool isOld = std::equal(a.begin() + at, a.begin() + at + n, oldA.begin() + at);
                const bool isNew = std::equal(a.begin() + at, a.begin() + at + n, newA.begin() + at);
                EXPECT_TRUE(isOld || isNew) << "block at " << at << " of a.dat";
            }
        }
        const std::vector<UINT8> b = ReadFile("/b.dat", &opened);
        if (acknowledged >= 2) {
            ASSERT_GE(opened, 0);
            EXPECT_EQ(b, FileContent(700, 3));
        }
        // The volume goes on working.
        const INT32 fd = FS_Create(W(U("/c.dat")), 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(FS_Write(fd, FileContent(100, 4).data(), 100), 100);
        ASSERT_EQ(FS_Close(fd), 0);
        EXPECT_EQ(ReadFile("/c.dat", &opened), FileContent(100, 4));
    };
    // The workload does collect, with its erase carried out by the steps.
    const std::vector<std::uint8_t> start = Snapshot(0x3F6000, 0x4000);
    ASSERT_EQ(RunAfterPowerCycle([&] {
        setup();
        const sim::SpiFlashModel& model = sim::Chip::Current().Model<sim::SpiFlashModel>();
        const std::size_t before = ProgramsAndErasesOf(model).size();
        workload();
        const auto ops = ProgramsAndErasesOf(model);
        EXPECT_TRUE(std::any_of(ops.begin() + std::ptrdiff_t(before), ops.end(),
                                [](const sim::SpiFlashModel::Operation& op) { return op.kind == sim::SpiFlashModel::OpKind::Erase; }));
        EXPECT_GT(ops.size() - before, 30u);
    }).reason, sim::StopReason::Returned);
    Restore(0x3F6000, start);
    CutAtEveryOperation(0x3F6000, 0x4000, setup, workload, check);
}

// The root volume as USB mass storage exports it: the block hooks the device table installs for
// the mass-storage flash back end read a volume dosfstools and mtools accept, and a file a PC put
// into the image with mcopy, written back through the hooks, is read by FS_ after a restart.
TEST_F(VdsFsTest, APcReadsTheVolumeThroughTheHooksAndItsFileComesBackToFs)
{
    const std::string dir = ::testing::TempDir() + "vds_usb_" + std::to_string(getpid());
    const std::string image = dir + "/lun0.img";
    ASSERT_EQ(HostShell("mkdir -p " + dir), 0);
    const std::vector<UINT8> sent = FileContent(5000, 60);
    std::ofstream(dir + "/pc.bin", std::ios::binary).write(reinterpret_cast<const char*>(sent.data()), std::streamsize(sent.size()));
    std::vector<UINT8> volume;
    ASSERT_EQ(RunOpened([&] {
        BringUp();
        const INT32 fd = FS_Create(W(U("/module.txt")), 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(FS_Write(fd, reinterpret_cast<UINT8*>(const_cast<char*>("from the module\n")), 16), 16);
        ASSERT_EQ(FS_Close(fd), 0);

        void* lun = umss_StorageFlashOpen(nullptr);
        ASSERT_NE(lun, nullptr) << "the device table installed the hooks";
        ASSERT_TRUE(umss_StorageFlashPresent(lun));
        const UMSS_STORAGE_SIZE_T* size = umss_StorageFlashGetsize(lun);
        ASSERT_EQ(size->sizeBlock, 512u);
        volume.resize(size->nbBlock * 512);
        for (UINT32 b = 0; b < size->nbBlock; b += 16) {
            const UINT32 n = std::min<UINT32>(16, size->nbBlock - b);
            ASSERT_EQ(umss_StorageFlashRead(lun, volume.data() + b * 512, b, n), INT32(n));
        }
        EXPECT_EQ(umss_StorageFlashRead(lun, volume.data(), size->nbBlock, 1), -2) << "one past the end";

        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(volume.data()), std::streamsize(volume.size()));
        EXPECT_EQ(HostShell("fsck.fat -n " + image), 0);
        EXPECT_EQ(HostShell("mtype -i " + image + " ::/module.txt | grep -q 'from the module'"), 0);
        ASSERT_EQ(HostShell("mcopy -i " + image + " " + dir + "/pc.bin ::/PC.BIN"), 0);
        std::ifstream in(image, std::ios::binary);
        const std::vector<UINT8> changed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(changed.size(), volume.size());
        for (UINT32 b = 0; b < size->nbBlock; ++b) {
            if (!std::equal(changed.begin() + b * 512, changed.begin() + (b + 1) * 512, volume.begin() + b * 512)) {
                ASSERT_EQ(umss_StorageFlashWrite(lun, const_cast<UINT8*>(changed.data()) + b * 512, b, 1), 1) << b;
            }
        }
        umss_StorageFlashClose(lun);
        FlushSteps();
    }).reason, sim::StopReason::Returned);

    ASSERT_EQ(RunAfterPowerCycle([&] {
        BringUp();
        const INT32 fd = FS_Open(W(U("/PC.BIN")), FS_O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        std::vector<UINT8> back(6000);
        EXPECT_EQ(FS_Read(fd, back.data(), 6000), 5000);
        back.resize(5000);
        EXPECT_EQ(back, sent);
        EXPECT_EQ(FS_Close(fd), 0);
    }).reason, sim::StopReason::Returned);
    HostShell("rm -rf " + dir);
}

}  // namespace
