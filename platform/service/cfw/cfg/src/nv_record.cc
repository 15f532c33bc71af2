// Loading the record at start and writing it back whole in "vfs_async".
#include <cstring>

#include "cos.h"
#include "nv_internal.h"
#include "vds.h"
#include "vfs.h"

CFW_NV g_CfwNv;

namespace {

constexpr UINT32 kTrace = 25u | 1u << 5;   // the framework's trace module, level 1

struct NvInfo {
    UINT8 is_inited;
    UINT8 is_dirty;   // never set: every change schedules its write-back at once
    COS_SEMA sem;
};
NvInfo g_CfwNVInfo;

// The file's sum is the VDS store's CRC-32 over everything before the sum itself.
UINT32 CoveredCrc(const CFW_NV& nv)
{
    return vds_CRC32(&nv, NV_CRC_LENGTH);
}

bool Usable(ssize_t readBytes)
{
    return readBytes == static_cast<ssize_t>(sizeof(CFW_NV)) && g_CfwNv.crc == CoveredCrc(g_CfwNv) &&
           g_CfwNv.version == NV_VERSION;
}

}  // namespace

nv::Lock::Lock() : CosSemaLock(&g_CfwNVInfo.sem) {}

extern "C" INT32 NV_Init(void)
{
    g_CfwNVInfo = {};
    COS_SemaInit(&g_CfwNVInfo.sem, 1);
    std::memset(&g_CfwNv, 0, sizeof g_CfwNv);
    ssize_t got = -1;
    if (vfs_sfile_init(NV_FILE_NAME) >= 0) { got = vfs_sfile_read(NV_FILE_NAME, &g_CfwNv, sizeof g_CfwNv); }
    if (!Usable(got)) {
        COS_Trace(kTrace, 1, "NV: cfw_nv.bin unusable (%d bytes read), defaults used", static_cast<int>(got));
        g_CfwNv = g_DefCfwNv;
        nv_UpdateNv();
    }
    g_CfwNVInfo.is_inited = 1;
    return 0;
}

extern "C" BOOL nv_IsInited(void) { return g_CfwNVInfo.is_inited != 0 ? TRUE : FALSE; }

extern "C" void nv_UpdateNv(void)
{
    // Posted only when the same call is not already pending: a burst of changes, one write.
    (void)COS_TaskCallbackNotif(vfs_async_task_handle(), nv_Writeback, nullptr);
}

extern "C" void nv_Writeback(void*)
{
    auto* copy = static_cast<UINT8*>(COS_Malloc(sizeof(CFW_NV), 0));
    COS_Assert(copy != nullptr, "malloc fail!size = %d", static_cast<int>(sizeof(CFW_NV)));
    if (copy == nullptr) { return; }
    {
        const nv::Lock lock;
        g_CfwNv.sequence += 1;
        g_CfwNv.crc = CoveredCrc(g_CfwNv);
        std::memcpy(copy, &g_CfwNv, sizeof(CFW_NV));
    }
    // The safe-file write never leaves a half-written file; a failed write leaves the old one,
    // and the next change writes the whole record again.
    const ssize_t written = vfs_sfile_write(NV_FILE_NAME, copy, sizeof(CFW_NV));
    if (written != static_cast<ssize_t>(sizeof(CFW_NV))) {
        COS_Trace(kTrace, 1, "NV: write-back of cfw_nv.bin failed (%d)", static_cast<int>(written));
    }
    (void)COS_Free(copy);
}
