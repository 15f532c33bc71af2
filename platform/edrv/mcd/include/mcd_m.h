// The memory-card driver: identifies the SD, SDHC or MMC card on the SD/MMC host, keeps its
// CSD, and reads and writes whole blocks by DMA. Every call holds the driver's semaphore.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { MCD_CARD_ID_0 = 0, MCD_CARD_ID_1 = 1 } MCD_CARD_ID;

typedef enum {
    MCD_ERR_NO = 0,
    MCD_ERR_CARD_TIMEOUT = 1,
    MCD_ERR_DMA_BUSY = 3,
    MCD_ERR_CSD = 4,
    MCD_ERR_SPI_BUSY = 5,
    MCD_ERR_BLOCK_LEN = 6,
    MCD_ERR_CARD_NO_RESPONSE = 7,
    MCD_ERR_CARD_RESPONSE_BAD_CRC = 8,
    MCD_ERR_CMD = 9,
    MCD_ERR_UNUSABLE_CARD = 10,
    MCD_ERR_NO_CARD = 11,
    MCD_ERR_NO_HOTPLUG = 12,
    MCD_ERR = 13,
} MCD_ERR_T;

typedef enum {
    MCD_STATUS_OPEN = 0,
    MCD_STATUS_NOTOPEN_PRESENT = 1,
    MCD_STATUS_NOTPRESENT = 2,
    MCD_STATUS_OPEN_NOTPRESENT = 3,
} MCD_STATUS_T;

// What the caller asks of the card: V2 runs a 4-bit bus at 20 MHz with multi-block writes and
// shorter time-outs; V1 one line at 6 MHz, one block per write.
typedef enum { MCD_CARD_V1 = 0, MCD_CARD_V2 = 1 } MCD_CARD_VER;

typedef struct {
    UINT8 csdStructure;
    UINT8 specVers;
    UINT8 taac;
    UINT8 nsac;
    UINT8 tranSpeed;
    UINT16 ccc;
    UINT8 readBlLen;
    BOOL readBlPartial;
    BOOL writeBlkMisalign;
    BOOL readBlkMisalign;
    BOOL dsrImp;
    UINT32 cSize;
    UINT8 vddRCurrMin;
    UINT8 vddRCurrMax;
    UINT8 vddWCurrMin;
    UINT8 vddWCurrMax;
    UINT8 cSizeMult;
    UINT8 eraseBlkEnable;
    UINT8 eraseGrpSize;
    UINT8 sectorSize;
    UINT8 eraseGrpMult;
    UINT8 wpGrpSize;
    BOOL wpGrpEnable;
    UINT8 defaultEcc;
    UINT8 r2wFactor;
    UINT8 writeBlLen;
    BOOL writeBlPartial;
    BOOL contentProtApp;
    BOOL fileFormatGrp;
    BOOL copy;
    BOOL permWriteProtect;
    BOOL tmpWriteProtect;
    UINT8 fileFormat;
    UINT8 ecc;
    UINT8 crc;
    UINT32 blockNumber;
} MCD_CSD_T;

typedef struct {
    UINT8 mid;
    UINT16 oid;
    UINT32 pnm1;
    UINT8 pnm2;
    UINT8 prv;
    UINT32 psn;
    UINT16 mdt;
    UINT8 crc;
} MCD_CID_FORMAT_T;

typedef struct {
    UINT32 nbBlock;
    UINT32 blockLen;
} MCD_CARD_SIZE_T;

MCD_ERR_T mcd_Open(MCD_CARD_ID id, MCD_CSD_T* csd, MCD_CARD_VER ver);
MCD_ERR_T mcd_Close(MCD_CARD_ID id);
// startAddr in blocks; size in bytes, a whole number of blocks (at most 128); the buffer
// 4-byte aligned.
MCD_ERR_T mcd_Read(UINT32 startAddr, UINT8* blockRd, UINT32 size);
MCD_ERR_T mcd_Write(UINT32 startAddr, const UINT8* blockWr, UINT32 size);
MCD_ERR_T mcd_GetCardSize(MCD_CARD_SIZE_T* size);
MCD_STATUS_T mcd_CardStatus(MCD_CARD_ID id);

#ifdef __cplusplus
}
#endif
