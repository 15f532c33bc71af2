// Firmware-update package and status files. The SDK's download client writes the package
// "fota.pack"; this module checks that it is a package for the firmware the flash holds now and
// records the update's state in the 8-byte status file "fota.idx", which the update code run
// after the next restart reads. The status file is always replaced through a temporary name and
// a rename, so a power loss leaves either the old or the new status.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FOTA_PACK_MAGIC "QozOTA01"

enum {
    FOTA_HEADER_SIZE = 28,
    FOTA_CONTEXT_SIZE = 148,
    FOTA_PACK_NAME_MAX = 31,          // characters
    FOTA_IDX_NAME_MAX = 30,           // characters: the temporary name adds one
    FOTA_STATE_COUNT = 5,             // states 0-4 are valid
    FOTA_STATE_DOWNLOADED = 2,        // the package is downloaded and verified
    FOTA_STATE_NONE = 0x0000FFFF,     // no valid status file
};

// The first 28 bytes of the package, little-endian; the body follows.
typedef struct {
    UINT8 magic[8];                   // FOTA_PACK_MAGIC, without a NUL
    UINT32 flashCrc;                  // CRC of the flash region as it must be before the update
    UINT32 flashAddress;              // its low 24 bits are the offset in the flash
    UINT32 flashLength;
    UINT32 bodyCrc;
    UINT32 bodyLength;
} FOTA_PACK_HEADER_T;

// The status file's content.
typedef struct {
    UINT32 state;
    UINT32 crc;                       // fotaCalcCrc of the state's 4 bytes
} FOTA_STATUS_T;

typedef struct {
    const char* packFname;
    const char* idxFname;
    UINT32 backupStart;               // 0 or a multiple of 0x10000
    UINT32 backupSize;                // 0 or at least 0x10000
    UINT32 upgradeMemAddr;
    UINT32 upgradeMemSize;
} FOTA_ENV_T;

// Allocated by the caller, fotaContextSize() bytes.
typedef struct {
    UINT32 blockSize;                 // 4096
    UINT32 upgradeMemAddr;
    UINT32 upgradeMemSize;
    UINT32 reserved0;
    char packFname[32];
    char idxFname[32];
    char idxTmpFname[32];             // the status name followed by '@'
    UINT32 backupStart;
    UINT32 backupSize;
    FOTA_STATUS_T status;             // state FOTA_STATE_NONE when there is none
    UINT32 reserved[5];
} FOTA_CONTEXT_T;

UINT32 fotaContextSize(void);
// FALSE, the context untouched, for NULL arguments, a misaligned backupStart, a backupSize of
// 1 to 0xFFFF, or a missing, empty or too long name; else fills the context, loads the status
// (the temporary file's when it is valid, else the status file's, else none) and gives TRUE.
BOOL fotaInit(FOTA_CONTEXT_T* ctx, const FOTA_ENV_T* env);
// Forgets the status and removes both status files; the package stays.
void fotaInvalidate(FOTA_CONTEXT_T* ctx);
// When the package is valid, records state 2 and gives TRUE once the status is on the flash;
// FALSE, nothing written, for a package that is not valid or a status that could not be written.
BOOL fotaDownloadFinished(FOTA_CONTEXT_T* ctx);
// The package's header, body and the flash region it was made for.
BOOL fotaFileIsValid(FOTA_CONTEXT_T* ctx);

// The status: the status file's valid content into ctx (none when neither file is valid); one
// file's content, TRUE when it is 8 bytes with a state below 5 and a matching CRC; writing the
// context's status (its CRC computed here), TRUE once the status file holds it.
void fotaFileSInfoGet(FOTA_CONTEXT_T* ctx);
BOOL fotaReadStatusFile(const char* name, FOTA_STATUS_T* status);
BOOL fotaFileSInfoFlush(FOTA_CONTEXT_T* ctx);

UINT32 fotaCalcCrc(const void* data, UINT32 length);
// The CRC of length bytes of the file from offset; FALSE when it cannot be opened or is short.
BOOL fotaCalcFileCrc(const char* name, UINT32 offset, UINT32 length, UINT32* crc);

#ifdef __cplusplus
}
#endif
