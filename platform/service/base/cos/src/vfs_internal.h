// What the virtual file system's source files share: the mount table, the current directory,
// and the routing of a call to its mount.
#pragma once

#include <cerrno>

#include "vfs.h"

// A failed call: errno set, -1 returned.
inline int vfs_Fail(int error)
{
    errno = error;
    return -1;
}

// The mount of an absolute path and the path its file system receives; nullptr with errno
// set when the path cannot be resolved or no mount holds it.
struct VfsRoute {
    const vfs_entry_t* entry;
    const char* local;
    char resolved[VFS_PATH_MAX];
};
[[nodiscard]] bool vfs_Route(const char* path, VfsRoute& route);

// The mount of a descriptor or of a directory stream's index, nullptr when there is none.
const vfs_entry_t* vfs_EntryOfIndex(int index);
