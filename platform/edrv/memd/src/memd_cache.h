// The write cache's state: two queues of flash operations, appended at the tail and carried out
// from the head, one per flush call.
#pragma once

#include "cs_types.h"
#include "memd_m.h"
#include "sxr_sbx.h"

typedef enum { NODE_TYPE_W = 0, NODE_TYPE_E = 1 } NODE_TYPE;
typedef enum { FLASH_NODE_STATUS_INIT = 0, FLASH_NODE_STATUS_DOING = 1, FLASH_NODE_STATUS_SUSPEND = 2 } NODE_STATUS;

typedef struct {
    UINT32 flashAddress;
    UINT32 byteSize;
    UINT32 WrittenByteSize;
    UINT8* buffer;            // the cache's own copy of the data
    NODE_STATUS status;
} W_FLASH;

typedef struct {
    UINT32 startFlashAddress;
    UINT32 endFlashAddress;
    UINT32 time;
    NODE_STATUS status;
} E_FLASH;

typedef union {
    W_FLASH w;
    E_FLASH e;
} F_OPR;

typedef struct F_NODE {
    NODE_TYPE type;
    UINT32 repeat;            // verifications failed so far
    F_OPR node;
    struct F_NODE* next;
} F_NODE;
static_assert(sizeof(F_NODE) == 32, "one framework-heap block of 32 bytes per operation");

constexpr UINT32 MEMD_CACHE_MAX_WRITE = 8192;
constexpr UINT32 MEMD_CACHE_MAX_RETRY = 3;

typedef struct {
    UINT32 node_cnt_user;
    UINT32 node_cnt_calib;
    F_NODE* pnode_user;       // queue heads
    F_NODE* pnode_calib;
    F_NODE* pnode_cur;        // the node under flush, kept across calls until it verifies
    FLASH_REGION flash_region_cur;
    UINT8 read_buff[MEMD_CACHE_MAX_WRITE];
    UINT8 sem;                // kernel semaphore, 0 until first use
} FLASH_CACHE;
static_assert(sizeof(FLASH_CACHE) == 8220);

extern FLASH_CACHE g_flash_cache;

void memd_CacheLock(void);
void memd_CacheUnlock(void);
void memd_AddNode(FLASH_REGION region, F_NODE* node);
void memd_FreeNode(F_NODE* node);
