// A file system double for the virtual file system's tests: it records the calls it receives
// (operation and path or local descriptor) and answers as told.
#pragma once

#include <string>
#include <vector>

#include "vfs.h"

struct FakeFs {
    std::vector<std::string> calls;    // "open cfw_nv.bin", "read 5", ...
    int nextFd = 5;                    // what open returns
    int closeErrno = 0;                // close fails with this errno when not 0
    DIR stream {0, 0};
    vfs_ops_t ops;                     // every slot filled; tests empty some

    explicit FakeFs(uint32_t flags = 0);
    void Forget() { calls.clear(); }
};

// The mount table and current directory as a start leaves them.
void FreshVfs();
