/* Files and directories on the flash file system at "/" and the memory card at "/t". */
#ifndef API_FS_H
#define API_FS_H

#include "api_types.h"

/* Open flags of API_FS_Open in the default mode: the module's virtual file system numbers them as
 * newlib does. A host's <fcntl.h> numbers them otherwise (O_CREAT 0x40 on Linux): an application
 * takes them from here, and a flag this mode does not know is refused (-1, errno 22, traced). */
#if (defined(O_CREAT) && O_CREAT != 0x200) || (defined(O_TRUNC) && O_TRUNC != 0x400) || \
    (defined(O_APPEND) && O_APPEND != 0x8) || (defined(O_EXCL) && O_EXCL != 0x800)
#error "api_fs.h: the open flags are defined with other values (a host <fcntl.h>?); the module's are these"
#endif
#ifndef O_RDONLY
#define O_RDONLY 0
#endif
#ifndef O_WRONLY
#define O_WRONLY 1
#endif
#ifndef O_RDWR
#define O_RDWR 2
#endif
#ifndef O_ACCMODE
#define O_ACCMODE 3
#endif
#ifndef O_APPEND
#define O_APPEND 0x8
#endif
#ifndef O_CREAT
#define O_CREAT 0x200
#endif
#ifndef O_TRUNC
#define O_TRUNC 0x400
#endif
#ifndef O_EXCL
#define O_EXCL 0x800
#endif

/* Open flags of API_FS_Open after API_FS_SetUseOldVersion(TRUE): the FS_ API's own numbering.
 * The access mode (O_RDONLY, O_WRONLY, O_RDWR) is the same in both modes. */
#define API_FS_OLD_O_CREAT 0x40   /* create the file when it does not exist */
#define API_FS_OLD_O_EXCL 0x80    /* with API_FS_OLD_O_CREAT: fail when the file exists */
#define API_FS_OLD_O_TRUNC 0x200  /* empty an existing file (needs write access) */
#define API_FS_OLD_O_APPEND 0x400 /* every write goes to the end (needs write access) */

/* Origins of API_FS_Seek, in both modes; another origin is refused. */
#ifndef SEEK_SET
#define SEEK_SET 0
#endif
#ifndef SEEK_CUR
#define SEEK_CUR 1
#endif
#ifndef SEEK_END
#define SEEK_END 2
#endif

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
