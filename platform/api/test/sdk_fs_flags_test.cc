// The open flags an application passes to API_FS_Open, each documented combination of both modes
// on a real volume (the flash file system at "/" by default; a FAT root volume through the FS_
// API in the older mode), and flags of another numbering refused with the mode's error and a
// trace, the file left as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "api_fs.h"
#include "dsm.h"
#include "fs_api.h"
#include "sdk_fixture.h"
#include "sdk_ram_volume.h"
#include "sffs.h"
#include "vfs.h"

namespace {

using namespace sdk_test;

// The same blocks as the storage device table's "VDS0", for the FS_ API.
INT32 DsmOpen(const char* name, UINT32* handle) { *handle = 0; return std::strcmp(name, "VDS0") == 0 ? 0 : -1; }
INT32 DsmOk(UINT32) { return 0; }
INT32 DsmOkSize(UINT32, UINT32) { return 0; }
INT32 DsmRead(UINT32, UINT32 block, UINT8* buffer) { return RamVolumeRead(nullptr, block, 1, buffer) == 1 ? 0 : -1; }
INT32 DsmWrite(UINT32, UINT32 block, UINT8* buffer) { return RamVolumeWrite(nullptr, block, 1, buffer) == 1 ? 0 : -1; }
INT32 DsmInfo(UINT32, UINT32* blocks, UINT32* blockSize)
{
    *blocks = UINT32(RamBlocks().size() / kRamBlockSize);
    *blockSize = kRamBlockSize;
    return 0;
}
const DSM_DEV_OPS kDsmOps {DsmOpen, DsmOk, DsmRead, DsmWrite, nullptr, DsmInfo, DsmOkSize, DsmOk, DsmOkSize, DsmOk, DsmOk, DsmOk, DsmOk};

// One open: the file holds "old" before (or is absent), the application opens it with `flags`,
// writes "X" when the open gave write access, and closes it; what it then holds (nullptr:
// absent). `error` is the open's failure: errno by default, the result in the older mode.
struct FlagCase {
    const char* what;
    uint32_t flags;
    bool exists;
    int error;            // 0: the open succeeds
    bool writes;
    const char* after;
};

const FlagCase kDefaultModeCases[] = {
    {"read only", O_RDONLY, true, 0, false, "old"},
    {"read only, no file", O_RDONLY, false, VFS_ENOENT, false, nullptr},
    {"write only writes at the start", O_WRONLY, true, 0, true, "Xld"},
    {"read and write", O_RDWR, true, 0, true, "Xld"},
    {"create a missing file", O_WRONLY | O_CREAT, false, 0, true, "X"},
    {"create keeps an existing file", O_RDWR | O_CREAT, true, 0, false, "old"},
    {"read only and create (the cloud client's)", O_RDONLY | O_CREAT, false, 0, false, ""},
    {"create and truncate empties it", O_WRONLY | O_CREAT | O_TRUNC, true, 0, true, "X"},
    {"append writes at the end", O_RDWR | O_APPEND, true, 0, true, "oldX"},
    {"exclusive create of a missing file", O_WRONLY | O_CREAT | O_EXCL, false, 0, true, "X"},
    {"exclusive create of an existing file", O_WRONLY | O_CREAT | O_EXCL, true, VFS_EEXIST, false, "old"},
    // Other numberings: the host's O_RDWR | O_CREAT and O_WRONLY | O_CREAT | O_TRUNC, the older
    // mode's exclusive create, and bits nobody defines.
    {"the host's O_RDWR | O_CREAT (0x42), no file", 0x42, false, VFS_EINVAL, false, nullptr},
    {"the host's O_WRONLY | O_CREAT | O_TRUNC (0x241)", 0x241, true, VFS_EINVAL, false, "old"},
    {"the older mode's create and exclusive (0xC2)", 0xC2, true, VFS_EINVAL, false, "old"},
    {"an undefined high bit", O_RDWR | 0x80000000u, true, VFS_EINVAL, false, "old"},
};

const FlagCase kOldModeCases[] = {
    {"read only", O_RDONLY, true, 0, false, "old"},
    {"read only, no file", O_RDONLY, false, ERR_FS_NO_DIR_ENTRY, false, nullptr},
    {"write only writes at the start", O_WRONLY, true, 0, true, "Xld"},
    {"create a missing file", O_RDWR | API_FS_OLD_O_CREAT, false, 0, true, "X"},
    {"create keeps an existing file", O_RDWR | API_FS_OLD_O_CREAT, true, 0, false, "old"},
    {"create and truncate (FS_Create's 0x242)", O_RDWR | API_FS_OLD_O_CREAT | API_FS_OLD_O_TRUNC, true, 0, true, "X"},
    {"append writes at the end", O_WRONLY | API_FS_OLD_O_APPEND, true, 0, true, "oldX"},
    {"exclusive create of a missing file", O_RDWR | API_FS_OLD_O_CREAT | API_FS_OLD_O_EXCL, false, 0, true, "X"},
    {"exclusive create of an existing file", O_RDWR | API_FS_OLD_O_CREAT | API_FS_OLD_O_EXCL, true, ERR_FS_FILE_EXIST,
     false, "old"},
    {"truncate without write access", O_RDONLY | API_FS_OLD_O_TRUNC, true, ERR_FS_INVALID_PARAMETER, false, "old"},
    // The default mode's append and exclusive bits, and the FS_ API's own find-handle mark. (The
    // default mode's O_CREAT is this mode's truncate: only a bit unknown here can be refused.)
    {"the default mode's O_APPEND", O_WRONLY | O_APPEND, true, ERR_FS_INVALID_PARAMETER, false, "old"},
    {"the default mode's O_EXCL", O_WRONLY | O_CREAT | O_EXCL, true, ERR_FS_INVALID_PARAMETER, false, "old"},
    {"the find-handle mark", O_RDONLY | 0x100, true, ERR_FS_INVALID_PARAMETER, false, "old"},
};

std::u16string Ucs2(const char* s)
{
    std::u16string out;
    for (; *s != 0; ++s) { out.push_back(char16_t(*s)); }
    return out;
}

// The application's name of the file in the current mode (UCS-2 in the older one).
std::string g_nameBytes;
void UseName(const char* name, bool old)
{
    if (!old) {
        g_nameBytes = name;
        return;
    }
    const std::u16string wide = Ucs2(name);
    g_nameBytes.assign(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * 2);
}
const char* Name() { return g_nameBytes.c_str(); }

// The file's contents through the SDK, or nullptr when it cannot be opened.
bool ReadBack(std::string& out)
{
    const int32_t fd = API_FS_Open(Name(), O_RDONLY, 0);
    if (fd < 0) { return false; }
    char buffer[16] {};
    const int32_t n = API_FS_Read(fd, reinterpret_cast<uint8_t*>(buffer), sizeof buffer);
    EXPECT_EQ(API_FS_Close(fd), 0);
    out.assign(buffer, size_t(n > 0 ? n : 0));
    return n >= 0;
}

void RunCases(const FlagCase* cases, size_t count, bool old)
{
    for (size_t i = 0; i < count; ++i) {
        const FlagCase& c = cases[i];
        SCOPED_TRACE(c.what);
        std::string name = "/f" + std::to_string(i);
        UseName(name.c_str(), old);
        if (c.exists) {
            const int32_t fd = API_FS_Create(Name(), 0);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(API_FS_Write(fd, reinterpret_cast<uint8_t*>(const_cast<char*>("old")), 3), 3);
            ASSERT_EQ(API_FS_Close(fd), 0);
        }
        errno = 0;
        const int32_t fd = API_FS_Open(Name(), c.flags, 0);
        if (c.error != 0) {
            EXPECT_LT(fd, 0);
            EXPECT_EQ(old ? fd : errno, c.error);
        } else {
            ASSERT_GE(fd, 0);
            if (c.writes) { EXPECT_EQ(API_FS_Write(fd, reinterpret_cast<uint8_t*>(const_cast<char*>("X")), 1), 1); }
            EXPECT_EQ(API_FS_Close(fd), 0);
        }
        std::string content;
        const bool present = ReadBack(content);
        EXPECT_EQ(present, c.after != nullptr);
        if (c.after != nullptr) { EXPECT_EQ(content, c.after); }
    }
}

class SdkFsFlagsTest : public SdkTest {
protected:
    SdkFsFlagsTest() { ResetRamVolume(); }

    // The application's refusal traces.
    std::vector<std::string> Refusals()
    {
        std::vector<std::string> out;
        for (const std::string& t : TextsOf(17)) {
            if (t.find("API_FS_Open: flags") != std::string::npos) { out.push_back(t); }
        }
        return out;
    }
};

TEST_F(SdkFsFlagsTest, TheDefaultModeTakesTheDocumentedFlagsAndRefusesOtherNumberings)
{
    InTask([] {
        ASSERT_EQ(sffsVfsMkfs(RamVolume()), 0);
        ASSERT_EQ(sffsVfsMount("/", RamVolume(), 4, false), 0);
        RunCases(kDefaultModeCases, std::size(kDefaultModeCases), false);
    }, sim::Seconds(5));
    const std::vector<std::string> refusals = Refusals();
    ASSERT_EQ(refusals.size(), 4u);
    EXPECT_NE(refusals[0].find("API_FS_Open: flags 0x42 refused for /f11, bits 0x40 unknown in the default mode"),
              std::string::npos) << refusals[0];
}

TEST_F(SdkFsFlagsTest, TheOlderModeTakesTheFsApisFlagsAndRefusesOtherNumberings)
{
    InTask([] {
        DSM_CONFIG_T board {};
        board.dsmPartitionNumber = 1;
        board.dsmPartitionInfo[0] = {"VDS0", DSM_MEM_DEV_FLASH, DSM_CHECK_LEVEL_1, 3, 1, DSM_MODULE_FS_ROOT};
        ASSERT_EQ(DSM_DevInitWith(&board, &kDsmOps, &kDsmOps), 0);
        ASSERT_EQ(FS_PowerOn(), 0);
        ASSERT_EQ(FS_Format("VDS0", 1, 0), 0);
        ASSERT_EQ(FS_MountRoot(nullptr), 0);
        API_FS_SetUseOldVersion(true);
        RunCases(kOldModeCases, std::size(kOldModeCases), true);
        API_FS_SetUseOldVersion(false);
    }, sim::Seconds(5));
    const std::vector<std::string> refusals = Refusals();
    ASSERT_EQ(refusals.size(), 3u);
    EXPECT_NE(refusals[0].find("API_FS_Open: flags 0x9 refused for (UCS-2 path), bits 0x8 unknown in the older mode"),
              std::string::npos) << refusals[0];
}

}  // namespace
