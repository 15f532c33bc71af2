// Node records and the three layouts of a file's data: inline in its node, direct (the node
// lists the data blocks) and indirect (the node lists table blocks that list the data blocks).
#include <cstring>

#include "sffs_mount.h"

UINT32 sffs_BlockCount(const SffsMount& m, UINT32 size) { return (size + m.B - 1) / m.B; }
UINT32 sffs_TableEntries(const SffsMount& m) { return (m.B - SFFS_TABLE_ENTRIES) / 2; }
UINT32 sffs_DirectEntries(const SffsMount& m) { return (m.B - SFFS_NODE_DATA) / 2; }

UINT32 sffs_DataBlock(SffsMount& m, const UINT8* node, UINT32 position)
{
    const UINT32 index = position / m.B;
    const UINT32 per = sffs_TableEntries(m);
    if (sffs_Get32(node, SFFS_NODE_SIZE) <= m.directMax) {
        return index < sffs_DirectEntries(m) ? sffs_Get16(node, SFFS_NODE_DATA + 2 * index) : SFFS_NONE;
    }
    if (index / per >= sffs_DirectEntries(m)) { return SFFS_NONE; }
    const UINT32 table = sffs_Get16(node, SFFS_NODE_DATA + 2 * (index / per));
    if (table >= m.N) { return SFFS_NONE; }
    SffsPin t(sffs_CacheGet(m, table));
    if (sffs_Tag(t.buf()) != SFFS_TAG_TABLE) { return SFFS_NONE; }
    const UINT32 block = sffs_Get16(t.buf(), SFFS_TABLE_ENTRIES + 2 * (index % per));
    return block < m.N ? block : SFFS_NONE;
}

void sffs_NewNode(const SffsMount& m, UINT8* buf, UINT32 tag, const char* name, UINT32 nameLen)
{
    std::memset(buf, 0xFF, m.B);
    sffs_Put32(buf, 0, tag);
    std::memset(buf + SFFS_NODE_NAME, 0, SFFS_NAME_BYTES);
    std::memcpy(buf + SFFS_NODE_NAME, name, nameLen);
    if (tag == SFFS_TAG_FILE) { sffs_Put32(buf, SFFS_NODE_SIZE, 0); }
    sffs_Put32(buf, SFFS_NODE_TIME, 0);
    sffs_Put16(buf, SFFS_NODE_RESERVED, 0);
}

SffsFile* sffs_FindFile(SffsMount& m, int fd)
{
    for (SffsFile* f = m.files; f != nullptr; f = f->next) {
        if (f->fd == fd) { return f; }
    }
    return nullptr;
}

bool sffs_NodeOpen(const SffsMount& m, UINT32 node)
{
    for (const SffsFile* f = m.files; f != nullptr; f = f->next) {
        if (f->node == node) { return true; }
    }
    for (const SffsDirStream* d = m.dirs; d != nullptr; d = d->next) {
        if (d->node == node) { return true; }
    }
    return false;
}
