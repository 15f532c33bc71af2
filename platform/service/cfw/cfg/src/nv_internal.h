// The NV record's shared pieces: its lock, the load flag and the CRC of the stored form.
#pragma once

#include <span>

#include "cfw_nv.h"

namespace nv {

// Holds the record's semaphore for its lifetime.
class Lock {
public:
    [[nodiscard]] Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// The reflected CRC-32 of polynomial 0xEDB88320 from 0, without final inversion: the sum the
// record's file carries (the same as the VDS store's).
UINT32 Crc32(std::span<const UINT8> data);

}  // namespace nv
