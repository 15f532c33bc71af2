// Loading the image at start and writing it back whole in "vfs_async".
#include <cstring>

#include "cos.h"
#include "sms_dm_internal.h"
#include "vfs.h"

SMS_DM_NV g_sms_dm_nv;
UINT16 g_SMS_DM_InitFlag;
COS_SEMA g_SMS_DM_Sem;

static_assert(sizeof(SMS_DM_NV_REC) == 186 && sizeof(SMS_DM_NV) == 18604, "the file's layout");

namespace {

constexpr UINT32 kTrace = 25u | 1u << 5;   // the services' trace module, level 1
constexpr UINT16 kInitialised = 0xFFFF;

void StartEmpty()
{
    std::memset(&g_sms_dm_nv, 0, sizeof g_sms_dm_nv);
    g_sms_dm_nv.version = SMS_DM_VERSION;
}

// Damaged records stay as they are and are never served; they are only reported here.
void ReportDamagedRecords()
{
    for (UINT32 i = 0; i < SMS_DM_RECORD_COUNT; ++i) {
        const UINT16 status = g_sms_dm_nv.smsRec[i].recStatus;
        if (status != SMS_DM_REC_FREE && status != SMS_DM_REC_USED) {
            COS_Trace(kTrace, 2, "SMS_DM: record %d damaged (status 0x%04x), left alone", static_cast<int>(i), status);
        }
    }
}

}  // namespace

sms_dm::Lock::Lock() : CosSemaLock(&g_SMS_DM_Sem) {}

bool sms_dm::Initialised() { return g_SMS_DM_InitFlag == kInitialised; }

extern "C" INT32 SMS_DM_Init(void)
{
    ssize_t got = -1;
    if (vfs_sfile_init(SMS_DM_FILE_NAME) >= 0) { got = vfs_sfile_read(SMS_DM_FILE_NAME, &g_sms_dm_nv, sizeof g_sms_dm_nv); }
    if (got != static_cast<ssize_t>(sizeof g_sms_dm_nv) || g_sms_dm_nv.version != SMS_DM_VERSION) {
        // Records of another layout are not converted: the store starts empty in this one.
        COS_Trace(kTrace, 1, "SMS_DM: sms_dm_nv.bin unusable (%d bytes read), store starts empty", static_cast<int>(got));
        StartEmpty();
        (void)SMS_DM_Update();
    } else {
        ReportDamagedRecords();
    }
    // A restart keeps host data, so the semaphore is set up afresh on every start.
    COS_SemaInit(&g_SMS_DM_Sem, 1);
    g_SMS_DM_InitFlag = kInitialised;
    return 0;
}

extern "C" INT32 SMS_DM_Update(void)
{
    (void)COS_TaskCallbackNotif(vfs_async_task_handle(), SMS_DM_Writeback, nullptr);
    return 0;
}

extern "C" void SMS_DM_Writeback(void*)
{
    auto* copy = static_cast<UINT8*>(COS_Malloc(sizeof(SMS_DM_NV), 0));
    if (copy == nullptr) {
        // The RAM image stays valid: the next change writes it whole again.
        COS_Trace(kTrace, 0, "SMS_DM: no memory for the write-back, skipped");
        return;
    }
    {
        const sms_dm::Lock lock;
        std::memcpy(copy, &g_sms_dm_nv, sizeof(SMS_DM_NV));
    }
    // The safe-file write leaves the old or the new file whole, even across a power loss.
    const ssize_t written = vfs_sfile_write(SMS_DM_FILE_NAME, copy, sizeof(SMS_DM_NV));
    if (written != static_cast<ssize_t>(sizeof(SMS_DM_NV))) {
        COS_Trace(kTrace, 1, "SMS_DM: write-back of sms_dm_nv.bin failed (%d)", static_cast<int>(written));
    }
    (void)COS_Free(copy);
}
