// The file-system family's own decisions: calls on the card's paths while no card is mounted,
// and the older API's device names.
#include <gtest/gtest.h>

#include "api_fs.h"
#include "sdk_slots.h"

namespace {

TEST(SdkFsTest, CardPathsWithoutACardAndTheOlderApisDeviceNames)
{
    EXPECT_EQ(API_FS_Open("/t/log.txt", 0, 0), -1);
    EXPECT_EQ(API_FS_Create("/t/log.txt", 0), -1);
    API_FS_INFO info {1, 2};
    EXPECT_EQ(API_FS_GetFSInfo("/t", &info), -1);
    EXPECT_EQ(info.totalSize, 0u);
    EXPECT_EQ(info.usedSize, 0u);
    API_FS_SetUseOldVersion(true);
    EXPECT_EQ(API_FS_GetFSInfo("/x", &info), -1);
    API_FS_SetUseOldVersion(false);
}

}  // namespace
