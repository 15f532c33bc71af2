// Test devices over image files on the host, and the helpers that hand those images to
// dosfstools and mtools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fat_fs.h"

// An image file as device `devNo`; faults can be injected on writes and reads.
class ImageDevice {
public:
    ImageDevice(UINT32 devNo, const std::string& path, std::uint64_t bytes, bool isCard, bool create = true);
    ~ImageDevice();
    ImageDevice(const ImageDevice&) = delete;
    ImageDevice& operator=(const ImageDevice&) = delete;

    const std::string& path() const { return path_; }
    UINT32 devNo() const { return devNo_; }
    std::vector<std::uint8_t> sector(std::uint32_t n) const;

    // Writes after this many more succeed fail (-1: never).
    std::int64_t writesLeft = -1;
    // A read of this sector fails (-1: none).
    std::int64_t badReadSector = -1;
    std::uint64_t writes = 0;

    static INT32 bread(UINT32 handle, UINT32 block, UINT8* buffer);
    static INT32 bwrite(UINT32 handle, UINT32 block, UINT8* buffer);
    static INT32 info(UINT32 handle, UINT32* blocks, UINT32* blockSize);

private:
    UINT32 devNo_;
    std::string path_;
    int fd_ = -1;
    std::uint64_t sectors_;
};

// A path of the test's own under the build's temporary directory.
std::string TempImage(const std::string& name);
// Runs a shell command; its exit status and output.
int Shell(const std::string& command, std::string* output = nullptr);
bool HaveTools();

// UCS-2 from ASCII/UTF-8-free text (tests use ASCII and \u escapes via u"" literals).
std::u16string U(const char* s);
inline const UINT16* W(const std::u16string& s) { return reinterpret_cast<const UINT16*>(s.c_str()); }
std::string Ascii(const UINT16* s);

// Writes a whole file through the engine.
INT32 WriteFile(super_block* sb, const std::u16string& path, const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> ReadFile(super_block* sb, const std::u16string& path, INT32* result = nullptr);
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed);
