/* Files and directories on the flash file system at "/" and the memory card at "/t". */
#ifndef API_FS_H
#define API_FS_H

#include "api_types.h"

typedef struct {
    uint64_t totalSize;
    uint64_t usedSize;
} API_FS_INFO;

typedef struct {
    int16_t fs_index;
    int16_t _reserved;
} Dir_t;

typedef struct {
    int d_ino;
    unsigned char d_type;
    char d_name[256];
} Dirent_t;

#ifdef __cplusplus
static_assert(sizeof(API_FS_INFO) == 16 && sizeof(Dir_t) == 4 && sizeof(Dirent_t) == 264);
#endif

#endif
