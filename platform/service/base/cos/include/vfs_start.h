// The virtual file system's start at each boot, before anything is mounted.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// No mount and "/" the current directory. A restart that keeps RAM keeps the table, whose
// entries lived in the previous start's heap.
void vfs_StartAfresh(void);

#ifdef __cplusplus
}
#endif
