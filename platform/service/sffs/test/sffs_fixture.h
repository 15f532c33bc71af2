// The flash file system on the system's flash block device, brought up as the bring-up does it,
// with helpers that read whole files and check the tree against the free-block count.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flash_block_device.h"
#include "flash_fixture.h"
#include "sffs.h"

constexpr std::uint32_t kFsOffset = 0x390000;
constexpr std::uint32_t kFsSize = 0x66000;

// The flash block device at its region, formatted when it cannot be created.
block_device_t* BringUpDevice();
// The file system on it, made when it cannot be mounted; `vfsRoot` registers it at "/" with a
// fresh mount table, as after a start.
SFFS_T* BringUpFs(block_device_t* dev);
void BringUpVfsRoot(block_device_t* dev);
// The virtual file system's data as a start leaves it: no mount, "/" as current directory.
void ResetVfs();
// A start on a flash that holds a file system: the block device must come up without a format
// and the file system mount at "/" without a mkfs. The mount, once up.
void StartUpRoot();
SFFS_T* Root();

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed);
// Creates or truncates the file and writes it whole; false on any error.
bool WriteFile(SFFS_T* fs, const char* path, const std::vector<std::uint8_t>& data);
// The whole file, or {-errno} in `error` when it cannot be read.
std::vector<std::uint8_t> ReadFile(SFFS_T* fs, const char* path, int* error = nullptr);

// Every path under the root ("d/" for directories) with its size, walked through directory
// streams; and a check that the free-block count is what the tree leaves.
std::map<std::string, std::int64_t> Tree(SFFS_T* fs);
void ExpectFreeCountMatchesTree(SFFS_T* fs);

// Blocks used by a file of `size` bytes besides its node: data blocks and table blocks.
std::uint32_t FileBlocks(std::uint32_t size);
std::uint32_t FreeBlocks(SFFS_T* fs);

// The rename the campaigns interrupt: "d/new" (1200 bytes) over "current" (1600 bytes).
void PrepareRenameOverAFile(SFFS_T* fs);
int RenameOverAFile();
void ExpectRenameWholeOrNotDone(bool done);

class SffsTest : public FlashTest {
protected:
    SffsTest() { EraseOnHost(kFsOffset, kFsSize); }
    // Runs body on a freshly made file system.
    void WithFs(const std::function<void(SFFS_T*)>& body);
    // Brings the file system up as the bring-up does (formatting and making it) and runs
    // `prepare` on it.
    void Prepare(const std::function<void(SFFS_T*)>& prepare);
};
