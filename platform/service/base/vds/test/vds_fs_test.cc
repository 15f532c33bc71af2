// The FS_ API's root volume on the VDS partition "VDS0" in the simulated flash, brought up as
// the bring-up does it: the volume passes dosfstools' check and a restart finds the file again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "flash_fixture.h"
#include "fs_api.h"
#include "vds.h"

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

}  // namespace
