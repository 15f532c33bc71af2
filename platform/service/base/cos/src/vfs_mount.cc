// The mount table: 31 slots, filled by registration and emptied only by the start; the mount of
// a path is the one with the longest prefix that ends at a component boundary of the path.
#include <cstring>

#include "vfs_internal.h"
#include "cos.h"
#include "vfs_start.h"

// Registration puts a canonical prefix and a copy of the operations into the first free slot.
// Calls by path then reach a mount through vfs_Route, which makes the path canonical before the
// prefixes are compared, and calls by descriptor through the index in its upper bits. That index
// is the slot number plus one, so 0 means no mount.
vfs_entry_t* g_vfs[VFS_MOUNT_MAX];
extern char g_vfs_curr_dir[VFS_PATH_MAX];

extern "C" void vfs_StartAfresh(void)
{
    for (vfs_entry_t*& e : g_vfs) { e = nullptr; }
    std::strcpy(g_vfs_curr_dir, "/");
}

extern "C" int vfs_register(const char* base_path, const vfs_ops_t* ops, void* ctx)
{
    if (base_path == nullptr || ops == nullptr) { return vfs_Fail(VFS_EINVAL); }
    const size_t len = std::strlen(base_path);
    if (len == 0 || len > VFS_PREFIX_MAX || base_path[0] != '/') { return vfs_Fail(VFS_EINVAL); }
    char prefix[VFS_PATH_MAX];
    // Resolving "." adds nothing and only makes the prefix canonical: "/a//b/" becomes "/a/b". The
    // duplicate test and the path lookup both compare text and depend on this form.
    if (vfs_resolve_path(base_path, ".", prefix) == nullptr) { return -1; }
    const size_t prefixLen = std::strlen(prefix);
    int free = -1;
    for (int slot = 0; slot < VFS_MOUNT_MAX; ++slot) {
        const vfs_entry_t* e = g_vfs[slot];
        if (e == nullptr) {
            // The scan goes on after a free slot is found, because the same prefix may sit in a
            // later one. A duplicate is therefore reported as EEXIST even when the table is full.
            if (free < 0) { free = slot; }
            continue;
        }
        if (e->prefix_len == prefixLen && std::strcmp(e->prefix, prefix) == 0) { return vfs_Fail(VFS_EEXIST); }
    }
    if (free < 0) { return vfs_Fail(VFS_ENOMEM); }
    vfs_entry_t* entry = static_cast<vfs_entry_t*>(COS_Malloc(sizeof(vfs_entry_t), 0));
    if (entry == nullptr) { return vfs_Fail(VFS_ENOMEM); }
    // The operations are copied, so the caller's table need not outlive this call, but ctx is kept
    // as a pointer.
    entry->ops = *ops;
    entry->fs = ctx;
    std::strcpy(entry->prefix, prefix);
    entry->prefix_len = static_cast<uint32_t>(prefixLen);
    entry->index = free + 1;
    // Stored last, so the table never shows a partly filled entry.
    g_vfs[free] = entry;
    return 0;
}

extern "C" const vfs_entry_t* vfs_get_fs_by_path(const char* path, const char** local_path)
{
    const size_t len = std::strlen(path);
    const vfs_entry_t* best = nullptr;
    size_t bestLen = 0;
    for (const vfs_entry_t* e : g_vfs) {
        if (e == nullptr) { continue; }
        const size_t p = e->prefix_len;
        // Prefix "/data" matches "/data" and "/data/x" but not "/database". The root prefix "/" is
        // exempt from the boundary test, as the character after it is already part of a name.
        const bool matches = p <= len && std::strncmp(path, e->prefix, p) == 0 && (p < 2 || p == len || path[p] == '/');
        if (matches && (best == nullptr || p > bestLen)) {
            best = e;
            bestLen = p;
        }
    }
    if (best != nullptr && local_path != nullptr) {
        // For prefix "/data", "/data/x" leaves "x" and "/data" itself leaves an empty string.
        const char* rest = path + bestLen;
        if (*rest == '/') { ++rest; }
        *local_path = (best->ops.flags & VFS_FLAG_ABSOLUTE_PATH) ? path : rest;
    }
    return best;
}

const vfs_entry_t* vfs_EntryOfIndex(int index)
{
    if (index < 1 || index > VFS_MOUNT_MAX) { return nullptr; }
    return g_vfs[index - 1];
}

// Only bits 10-14 carry a mount: a negative descriptor or one beyond them names none.
extern "C" const vfs_entry_t* vfs_get_fs_by_fd(int fd)
{
    // The limit is 32 x 1024 = 32768. Descriptors 0 to 1023 pass this test but give index 0, which
    // vfs_EntryOfIndex turns into nullptr.
    if (fd < 0 || fd >= (VFS_MOUNT_MAX + 1) << VFS_FD_MOUNT_SHIFT) { return nullptr; }
    return vfs_EntryOfIndex(fd >> VFS_FD_MOUNT_SHIFT);
}

extern "C" int vfs_get_local_fd(int fd) { return fd & VFS_LOCAL_FD_MAX; }

// On success route.local points into route.resolved, so it is valid only while this route exists,
// and a copied route would still point into the first one.
bool vfs_Route(const char* path, VfsRoute& route)
{
    if (vfs_realpath(path, route.resolved) == nullptr) { return false; }
    route.entry = vfs_get_fs_by_path(route.resolved, &route.local);
    if (route.entry == nullptr) {
        errno = VFS_ENOENT;
        return false;
    }
    return true;
}
