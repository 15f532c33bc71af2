// The NV record's shared pieces: its lock and the load flag.
#pragma once

#include "cfw_nv.h"
#include "cos.h"

namespace nv {

// Holds the record's semaphore for its lifetime.
class Lock : public CosSemaLock {
public:
    [[nodiscard]] Lock();
};

}  // namespace nv
