// A page of host memory at a chosen address, for tests of the firmware's data where the host put
// it: an address whose low bits name a chip memory's physical window is still the host's.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "hx41_map.h"

namespace sim {

class HostPage {
public:
    explicit HostPage(std::uint32_t address)
    {
        void* want = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
        void* got = ::mmap(want, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        bytes_ = got == want ? static_cast<std::uint8_t*>(got) : nullptr;
        if (got != MAP_FAILED && got != want) { ::munmap(got, kSize); }
    }
    ~HostPage() { if (bytes_ != nullptr) { ::munmap(bytes_, kSize); } }
    HostPage(const HostPage&) = delete;
    HostPage& operator=(const HostPage&) = delete;
    // Null when the host had the address taken.
    std::uint8_t* Bytes() const { return bytes_; }
    static constexpr std::size_t kSize = 4096;

private:
    std::uint8_t* bytes_;
};

// Host addresses outside the CPU's memory segments whose low 28 bits fall in a memory's window
// (`offset` bytes into it), as a plain build's globals and heap do in the flash's.
constexpr std::uint32_t HostAliasOf(std::uint32_t memoryBase, std::uint32_t offset)
{
    return 0x10000000u | ((memoryBase + offset) & HX_PHYSICAL_MASK);
}

}  // namespace sim
