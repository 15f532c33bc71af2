// The storage device table: built once at start, fixed afterwards (queries take no lock).
#include <algorithm>
#include <array>
#include <cstring>

#include "dsm.h"

namespace {

// Turns the board's partition list into a table of opened devices and answers lookups by number,
// name or module. DSM_DevInitWith fills g_pDevDescrip, opening each partition through the
// operations of its type, then copies the basic facts into g_pDsmDevInfo, the list handed to
// callers. It has to finish before the first query, because until then the counts are 0 and
// nothing is found.
std::array<DSM_DEV_DESCRIP, DSM_MAX_PARTITIONS + 1> g_pDevDescrip {};   // entry 0 never used
UINT32 g_iDevDescripCount = 0;
std::array<DSM_DEV_INFO, DSM_MAX_PARTITIONS> g_pDsmDevInfo {};
UINT32 g_iDsmDevCount = 0;

// Compares whole names without regard to letter case, stopping at a shared terminator or after 16
// bytes. "ab" does not match "abc", as 0 meets 'c' at index 2.
bool sameName(const UINT8* a, const char* b)
{
    for (size_t i = 0; i < 16; ++i) {
        const UINT8 x = a[i], y = UINT8(b[i]);
        if (x != y && !((x | 0x20) == (y | 0x20) && (x | 0x20) >= 'a' && (x | 0x20) <= 'z')) { return false; }
        if (x == 0) { return true; }
    }
    return true;
}

}  // namespace

extern "C" INT32 DSM_DevInitWith(const DSM_CONFIG_T* cfg, const DSM_DEV_OPS* flashOps, const DSM_DEV_OPS* cardOps)
{
    g_pDevDescrip = {};
    UINT32 b = 1;
    // The cap keeps b within the table, whose extra entry makes up for the unused entry 0. A null
    // list gives an empty table.
    const UINT32 n = cfg == nullptr ? 0u : std::min<UINT32>(cfg->dsmPartitionNumber, DSM_MAX_PARTITIONS);
    for (UINT32 i = 0; i < n; ++i) {
        const DSM_PARTITION_CONFIG& p = cfg->dsmPartitionInfo[i];
        const DSM_DEV_OPS* ops = p.eDevType == DSM_MEM_DEV_FLASH ? flashOps : cardOps;
        DSM_DEV_DESCRIP& d = g_pDevDescrip[b];
        d = DSM_DEV_DESCRIP{};
        std::memcpy(d.dev_name, p.szPartName, sizeof d.dev_name);
        // The copy takes all 16 bytes, so a name that fills them loses its last character to the
        // terminator.
        d.dev_name[15] = 0;
        d.module_id = p.eModuleId;
        d.dev_handle = -1;
        d.dev_state = 1;
        d.dev_type = p.eDevType;
        d.ops = ops;
        UINT32 handle = 0;
        // A partition that cannot be opened gets no number: the next one takes it.
        if (ops == nullptr || ops->open == nullptr || ops->open(reinterpret_cast<const char*>(d.dev_name), &handle) != 0) {
            d = DSM_DEV_DESCRIP{};
            continue;
        }
        d.dev_state = 0;
        d.dev_handle = INT32(handle);
        ++b;
    }
    // One past the highest number: two opened devices give 3 here and 2 in g_iDsmDevCount.
    g_iDevDescripCount = b;
    g_iDsmDevCount = b - 1;
    for (UINT32 i = 1; i < b; ++i) {
        DSM_DEV_INFO& info = g_pDsmDevInfo[i - 1];
        info.dev_no = i;
        std::memcpy(info.dev_name, g_pDevDescrip[i].dev_name, sizeof info.dev_name);
        info.dev_type = g_pDevDescrip[i].dev_type;
        info.module_id = g_pDevDescrip[i].module_id;
    }
    return 0;
}

extern "C" const DSM_DEV_DESCRIP* DSM_GetDevDescrip(UINT32 devno)
{
    return (devno == 0 || devno >= g_iDevDescripCount) ? nullptr : &g_pDevDescrip[devno];
}

extern "C" INT32 DSM_GetDevType(UINT32 devno)
{
    const DSM_DEV_DESCRIP* d = DSM_GetDevDescrip(devno);
    return d == nullptr ? ERR_DSM_DEVNO : INT32(d->dev_type);
}

extern "C" INT32 DSM_GetDevModuleId(UINT32 devno)
{
    const DSM_DEV_DESCRIP* d = DSM_GetDevDescrip(devno);
    return d == nullptr ? ERR_DSM_DEVNO : INT32(d->module_id);
}

extern "C" INT32 DSM_GetDeviceInfo(UINT32* count, DSM_DEV_INFO** list)
{
    if (count == nullptr || list == nullptr) { return ERR_DSM_PARAM; }
    if (g_iDsmDevCount == 0) { return ERR_DSM_NO_DEVICE; }
    *count = g_iDsmDevCount;
    *list = g_pDsmDevInfo.data();
    return 0;
}

extern "C" INT32 DSM_GetFsRootDevName(char* name)
{
    for (UINT32 i = 1; i < g_iDevDescripCount; ++i) {
        if (g_pDevDescrip[i].module_id == DSM_MODULE_FS_ROOT) {
            // The buffer must have room for 16 bytes; with a null name the call only tells whether
            // a root device exists.
            if (name != nullptr) { std::memcpy(name, g_pDevDescrip[i].dev_name, 16); }
            return 0;
        }
    }
    return ERR_DSM_NO_ROOT;
}

extern "C" UINT32 DSM_DevName2DevNo(const char* name)
{
    if (name == nullptr) { return 0; }
    for (UINT32 i = 1; i < g_iDevDescripCount; ++i) {
        if (sameName(g_pDevDescrip[i].dev_name, name)) { return i; }
    }
    return 0;
}
