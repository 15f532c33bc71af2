// Path resolution: absolute canonical paths of at most 191 characters, and the current
// directory (one for the whole system).
#include <cstring>

#include "vfs_internal.h"

char g_vfs_curr_dir[VFS_PATH_MAX] = "/";

namespace {

// Adds the components of `rest` to `resolved` (of length len): "." is dropped, ".." goes up
// (never above "/"), repeated "/" are skipped. False, with ENAMETOOLONG, at 192 characters.
bool AddPath(char* resolved, size_t len, const char* rest)
{
    for (;;) {
        while (*rest == '/') { ++rest; }
        if (*rest == '\0') { return true; }
        const char* start = rest;
        while (*rest != '\0' && *rest != '/') { ++rest; }
        const size_t n = static_cast<size_t>(rest - start);
        if (n == 1 && start[0] == '.') { continue; }
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            char* slash = std::strrchr(resolved, '/');
            len = slash == resolved ? 1 : static_cast<size_t>(slash - resolved);
            resolved[len] = '\0';
            continue;
        }
        const size_t separator = len > 1 ? 1 : 0;
        if (len + separator >= VFS_PATH_MAX || len + separator + n >= VFS_PATH_MAX) {
            errno = VFS_ENAMETOOLONG;
            return false;
        }
        if (separator != 0) { resolved[len++] = '/'; }
        std::memcpy(resolved + len, start, n);
        len += n;
        resolved[len] = '\0';
    }
}

// A path and a buffer to resolve it into; false with errno set when either is missing.
bool Resolvable(const char* path, const char* resolved)
{
    if (path != nullptr && resolved != nullptr && path[0] != '\0') { return true; }
    errno = path == nullptr || resolved == nullptr ? VFS_EINVAL : VFS_ENOENT;
    return false;
}

}  // namespace

extern "C" char* vfs_realpath(const char* path, char* resolved)
{
    if (!Resolvable(path, resolved)) { return nullptr; }
    if (path[0] == '/') {
        std::strcpy(resolved, "/");
        ++path;
    } else {
        std::strcpy(resolved, g_vfs_curr_dir);
    }
    return AddPath(resolved, std::strlen(resolved), path) ? resolved : nullptr;
}

extern "C" char* vfs_resolve_path(const char* base_path, const char* path, char* resolved)
{
    if (base_path == nullptr) { return vfs_realpath(path, resolved); }
    if (!Resolvable(path, resolved) || vfs_realpath(base_path, resolved) == nullptr) { return nullptr; }
    return AddPath(resolved, std::strlen(resolved), path) ? resolved : nullptr;
}

extern "C" char* vfs_getcwd(char* buf, size_t size)
{
    if (buf == nullptr) {
        errno = VFS_EINVAL;
        return nullptr;
    }
    if (size < std::strlen(g_vfs_curr_dir) + 1) {
        errno = VFS_ERANGE;
        return nullptr;
    }
    return std::strcpy(buf, g_vfs_curr_dir);
}

// The directory is not checked with any file system: it may name one that does not exist.
extern "C" int vfs_chdir(const char* path)
{
    char resolved[VFS_PATH_MAX];
    if (vfs_realpath(path, resolved) == nullptr) { return -1; }
    std::strcpy(g_vfs_curr_dir, resolved);
    return 0;
}
