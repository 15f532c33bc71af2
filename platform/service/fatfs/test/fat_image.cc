/*
 * Backs the FAT engine's device callbacks with ordinary host files. The constructor opens the
 * file, records the object in g_images and attaches kOps with the device number as the handle; the
 * static callbacks use that handle to find the object again, apply its fault settings and transfer
 * one sector at a given offset. The destructor undoes this, so an image must outlive any use of
 * its device number. The free helpers run host commands and move whole files through the engine.
 */
#include "fat_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {
// Indexed directly by device number; the extra slot makes FAT_MAX_DEVICES itself a valid number.
std::array<ImageDevice*, FAT_MAX_DEVICES + 1> g_images {};
const FAT_DEV_OPS kOps {ImageDevice::bread, ImageDevice::bwrite, nullptr, ImageDevice::info};
}  // namespace

ImageDevice::ImageDevice(UINT32 devNo, const std::string& path, std::uint64_t bytes, bool isCard, bool create)
    : devNo_(devNo), path_(path), sectors_(bytes / FAT_SECTOR_SIZE)
{
    fd_ = open(path.c_str(), O_RDWR | O_LARGEFILE | (create ? O_CREAT | O_TRUNC : 0), 0644);
    if (create && fd_ >= 0) { (void)ftruncate64(fd_, off64_t(bytes)); }
    // An existing file sets its own size and `bytes` is ignored: a 20480K image gives 40960
    // sectors.
    if (!create && fd_ >= 0) { sectors_ = std::uint64_t(lseek64(fd_, 0, SEEK_END)) / FAT_SECTOR_SIZE; }
    g_images[devNo] = this;
    fat_dev_attach(devNo, &kOps, devNo, isCard ? TRUE : FALSE);
}

ImageDevice::~ImageDevice()
{
    fat_dev_detach(devNo_);
    g_images[devNo_] = nullptr;
    if (fd_ >= 0) { close(fd_); }
}

std::vector<std::uint8_t> ImageDevice::sector(std::uint32_t n) const
{
    // Reads the file directly, not through bread, so badReadSector has no effect here.
    std::vector<std::uint8_t> b(FAT_SECTOR_SIZE);
    (void)pread64(fd_, b.data(), b.size(), off64_t(n) * FAT_SECTOR_SIZE);
    return b;
}

INT32 ImageDevice::bread(UINT32 h, UINT32 block, UINT8* buffer)
{
    ImageDevice* d = g_images[h];
    // The default of -1 matches no block, because an unsigned block widened to 64 bits is not
    // negative.
    if (d == nullptr || block >= d->sectors_ || std::int64_t(block) == d->badReadSector) { return -5; }
    return pread64(d->fd_, buffer, FAT_SECTOR_SIZE, off64_t(block) * FAT_SECTOR_SIZE) == FAT_SECTOR_SIZE ? 0 : -5;
}

INT32 ImageDevice::bwrite(UINT32 h, UINT32 block, UINT8* buffer)
{
    ImageDevice* d = g_images[h];
    if (d == nullptr || block >= d->sectors_) { return -5; }
    // With writesLeft at 2, two writes pass and the third returns -5; -1 skips both tests. Refused
    // writes are not counted in `writes`.
    if (d->writesLeft == 0) { return -5; }
    if (d->writesLeft > 0) { --d->writesLeft; }
    ++d->writes;
    return pwrite64(d->fd_, buffer, FAT_SECTOR_SIZE, off64_t(block) * FAT_SECTOR_SIZE) == FAT_SECTOR_SIZE ? 0 : -5;
}

INT32 ImageDevice::info(UINT32 h, UINT32* blocks, UINT32* blockSize)
{
    ImageDevice* d = g_images[h];
    if (d == nullptr) { return -5; }
    *blocks = UINT32(d->sectors_);
    *blockSize = FAT_SECTOR_SIZE;
    return 0;
}

std::string TempImage(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/fatfs_" + std::to_string(getpid()) + "_" + name;
}

int Shell(const std::string& command, std::string* output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) { return -1; }
    std::string out;
    char buf[4096];
    size_t n;
    // Drains the pipe before pclose, so a command with much output cannot block on a full pipe.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) { out.append(buf, n); }
    const int status = pclose(pipe);
    if (output != nullptr) { *output = out; }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTools()
{
    return Shell("command -v mkfs.fat && command -v fsck.fat && command -v mcopy") == 0;
}

std::u16string U(const char* s)
{
    std::u16string out;
    // Going through uint8_t keeps bytes above 0x7F from being sign-extended.
    for (; *s != 0; ++s) { out.push_back(char16_t(std::uint8_t(*s))); }
    return out;
}

std::string Ascii(const UINT16* s)
{
    std::string out;
    for (; *s != 0; ++s) { out.push_back(*s < 0x80 ? char(*s) : '?'); }
    return out;
}

INT32 WriteFile(super_block* sb, const std::u16string& path, const std::vector<std::uint8_t>& data)
{
    FAT_FILE f;
    if (INT32 r = fat_open(sb, W(path), FAT_O_RDWR | FAT_O_CREAT | FAT_O_TRUNC, &f); r != 0) { return r; }
    const INT32 n = fat_file_write(&f, data.data(), UINT32(data.size()));
    const INT32 c = fat_close(&f);
    // The file is closed whatever the write returned, and a write error takes precedence over the
    // close result.
    if (n < 0) { return n; }
    if (UINT32(n) != data.size()) { return -1; }
    return c;
}

std::vector<std::uint8_t> ReadFile(super_block* sb, const std::u16string& path, INT32* result)
{
    FAT_FILE f;
    std::vector<std::uint8_t> data;
    INT32 r = fat_open(sb, W(path), FAT_O_RDONLY, &f);
    if (r == 0) {
        data.resize(f.size);
        r = fat_file_read(&f, data.data(), UINT32(data.size()));
        if (r >= 0) { data.resize(UINT32(r)); r = 0; }
        fat_close(&f);
    }
    if (result != nullptr) { *result = r; }
    return data;
}

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed * 2654435761u + 1;
    // Depends only on the seed and position, so a shorter pattern is a prefix of a longer one.
    for (auto& b : v) { x = x * 1103515245u + 12345u; b = std::uint8_t(x >> 16); }
    return v;
}
