/*
 * Fills a table of file system operations with functions that log each call as text in the FakeFs
 * passed back to them as context, then give a fixed answer or one taken from its fields. Tests
 * register the table with the object itself as context, so the object must outlive its mount. The
 * log keeps call order, which lets tests compare whole sequences.
 */
#include "vfs_support_fake_fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
FakeFs& Self(void* fs) { return *static_cast<FakeFs*>(fs); }
void Note(void* fs, const std::string& what) { Self(fs).calls.push_back(what); }
std::string Fd(int fd) { return std::to_string(fd); }
}  // namespace

FakeFs::FakeFs(uint32_t flags)
{
    // Slots not assigned below stay null. Tests rely on this for the "not supported" errors of
    // rmdir, feof and telldir, and for the safe-file fallbacks.
    ops = {};
    ops.flags = flags;
    ops.open = [](void* fs, const char* path, int flags, int) { Note(fs, "open " + std::string(path) + " " + Fd(flags)); return Self(fs).nextFd; };
    ops.close = [](void* fs, int fd) {
        Note(fs, "close " + Fd(fd));
        // The call is logged before the failure is chosen, so a failed close still shows in the
        // list.
        if (Self(fs).closeErrno == 0) { return 0; }
        errno = Self(fs).closeErrno;
        return -1;
    };
    // Half the request, so that a short read can be told from the size asked for.
    ops.read = [](void* fs, int fd, void*, size_t size) -> ssize_t { Note(fs, "read " + Fd(fd)); return static_cast<ssize_t>(size / 2); };
    ops.write = [](void* fs, int fd, const void*, size_t size) -> ssize_t { Note(fs, "write " + Fd(fd)); return static_cast<ssize_t>(size); };
    ops.lseek = [](void* fs, int fd, off_t offset, int) -> off_t { Note(fs, "lseek " + Fd(fd)); return offset; };
    ops.fstat = [](void* fs, int fd, struct stat* st) { Note(fs, "fstat " + Fd(fd)); st->st_size = 7; return 0; };
    ops.unlink = [](void* fs, const char* path) { Note(fs, "unlink " + std::string(path)); return 0; };
    ops.rename = [](void* fs, const char* a, const char* b) { Note(fs, "rename " + std::string(a) + " " + b); return 0; };
    ops.opendir = [](void* fs, const char* path) { Note(fs, "opendir " + std::string(path)); return &Self(fs).stream; };
    ops.readdir = [](void* fs, DIR*) -> struct dirent* { Note(fs, "readdir"); return nullptr; };
    ops.seekdir = [](void* fs, DIR*, long loc) { Note(fs, "seekdir " + std::to_string(loc)); };
    ops.closedir = [](void* fs, DIR*) { Note(fs, "closedir"); return 0; };
    ops.mkdir = [](void* fs, const char* path, mode_t) { Note(fs, "mkdir " + std::string(path)); return 0; };
    ops.fname = [](void* fs, int fd, int, char*) { Note(fs, "fname " + Fd(fd)); return 12; };
}

void FreshVfs()
{
    std::fill(std::begin(g_vfs), std::end(g_vfs), nullptr);
    std::strcpy(g_vfs_curr_dir, "/");
}
