// The NV record's shared pieces: its lock and the load flag.
#pragma once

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

}  // namespace nv
