// The package and status files' access, each one call of the virtual file system.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// new_wr: read-write, created, truncated; else read only. A descriptor or -1.
int fotaFileOpen(const char* name, BOOL new_wr);
// From offset bytes after the start: the bytes read or written, -1 when the seek fails.
int fotaFileRead(int fd, UINT32 offset, void* data, UINT32 length);
int fotaFileWrite(int fd, UINT32 offset, const void* data, UINT32 length);
int fotaFileClose(int fd);
int fotaFileRemove(const char* name);
// Renames, replacing the target.
int fotaFileRenameAtomic(const char* from, const char* to);
// The uncached view of a flash offset: 0xA8000000 | (address & 0xFFFFFF).
UINT32 fotaFlashUncacheMap(UINT32 address);

#ifdef __cplusplus
}
#endif
