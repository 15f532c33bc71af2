// The on-flash format of the flash file system. B is the device's block size, N its block
// count; block numbers are 16-bit and any value not below N means none. Little-endian.
#pragma once

#include <cstring>

#include "cs_types.h"

constexpr UINT32 SFFS_TAG_ROOT = 0x544F4F52;   // "ROOT"
constexpr UINT32 SFFS_TAG_FILE = 0x454C4946;   // "FILE"
constexpr UINT32 SFFS_TAG_DIR = 0x45524944;    // "DIRE"
constexpr UINT32 SFFS_TAG_TABLE = 0x4C424154;  // "TABL"
constexpr UINT32 SFFS_REVISION = 0x00010001;
constexpr UINT16 SFFS_NONE = 0xFFFF;

// Root block (block 0).
constexpr UINT32 SFFS_ROOT_REVISION = 4;
constexpr UINT32 SFFS_ROOT_BLOCK_SIZE = 8;
constexpr UINT32 SFFS_ROOT_BLOCK_COUNT = 12;
constexpr UINT32 SFFS_ROOT_TABLE = 32;

// Node block of a file or a directory.
constexpr UINT32 SFFS_NODE_NAME = 4;
constexpr UINT32 SFFS_NAME_BYTES = 64;          // names of 1 to 63 characters, 0x00-padded
constexpr UINT32 SFFS_NODE_SIZE = 68;           // file: bytes; directory: 0xFFFFFFFF
constexpr UINT32 SFFS_NODE_TIME = 72;
constexpr UINT32 SFFS_NODE_RESERVED = 76;
constexpr UINT32 SFFS_NODE_MOVE_FROM = 78;      // parent the node is leaving
constexpr UINT32 SFFS_NODE_MOVE_TO = 80;        // parent the node is entering
constexpr UINT32 SFFS_NODE_MOVE_REPLACED = 82;  // node replaced at the destination
constexpr UINT32 SFFS_NODE_DATA = 96;           // child table, or file data / block list

// Table block.
constexpr UINT32 SFFS_TABLE_ENTRIES = 4;

inline UINT32 sffs_Get32(const UINT8* b, UINT32 at)
{
    UINT32 v;
    std::memcpy(&v, b + at, sizeof v);
    return v;
}
inline UINT16 sffs_Get16(const UINT8* b, UINT32 at)
{
    UINT16 v;
    std::memcpy(&v, b + at, sizeof v);
    return v;
}
inline void sffs_Put32(UINT8* b, UINT32 at, UINT32 v) { std::memcpy(b + at, &v, sizeof v); }
inline void sffs_Put16(UINT8* b, UINT32 at, UINT16 v) { std::memcpy(b + at, &v, sizeof v); }
inline UINT32 sffs_Tag(const UINT8* b) { return sffs_Get32(b, 0); }
