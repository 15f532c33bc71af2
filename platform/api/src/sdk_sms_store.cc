// Stored messages of SIM 0: list requests (the messages come as events), the blocking delete,
// the storage counters and the storage of new messages.
#include "cfw_aom.h"
#include "cfw_cfg.h"
#include "cfw_sms.h"
#include "sdk_core.h"
#include "sdk_sms.h"

using namespace sdk::sms;

namespace {

constexpr uint8_t kMaxIndex = 50;
constexpr UINT8 kFailed = 0xF0;
// A delete of a message that is not there: what was asked for holds.
constexpr UINT32 kNothingToDelete = 0x10100142;

// The delete's caller waits on the semaphore until the "API Main Task" handles the answer.
struct DeleteState {
    // Written by the task that handles the answer and read by the waiting caller once the
    // semaphore has been released.
    BOOL isDeleteSuccess;
    // Zero while no delete is waiting, which tells the answer handler that there is nobody to
    // wake.
    HANDLE semDeleteMessage;
};
DeleteState g_delete;

// Value 8 is treated as the SIM card and other values pass unchanged. The list and delete requests
// both go through this mapping.
UINT16 StorageOf(SMS_Storage_t storage)
{
    const uint32_t s = sdk::Raw(storage);
    return static_cast<UINT16>(s == 8 ? static_cast<uint32_t>(SMS_STORAGE_SIM_CARD) : s);
}

}  // namespace

// Stores the outcome before releasing the semaphore, because the caller may run and read it as
// soon as it is released.
void sdk::sms::OnDeleteAnswer(const CFW_EVENT& ev)
{
    if (ev.nType == 0) {
        g_delete.isDeleteSuccess = TRUE;
    } else if (ev.nType == kFailed) {
        (void)Trace0(1, "cmgd msg resp:  CfwEvent.nType == 0xF0");
        // The delete still counts as done when the failure code only says that there was no such
        // message.
        g_delete.isDeleteSuccess = ev.nParam1 == kNothingToDelete ? TRUE : FALSE;
    } else {
        (void)Trace0(1, "cmgd msg resp: exception happened");
        g_delete.isDeleteSuccess = FALSE;
    }
    if (g_delete.semDeleteMessage != 0) { (void)COS_ReleaseSemaphore(g_delete.semDeleteMessage); }
}

// True means only that the request was accepted; the messages arrive later through the list
// answer.
extern "C" bool SMS_ListMessageRequst(SMS_Status_t smsStatus, SMS_Storage_t storage)
{
    const UINT16 where = StorageOf(storage);
    CFW_SMS_STORAGE_INFO info{};
    // Supplies the slot count for the request. It is read before a UTI is reserved, so a failure
    // here has nothing to give back.
    if (const UINT32 r = CFW_CfgGetSmsStorageInfo(&info, where, kSim); r != 0) {
        (void)Trace0(1, "CFW_CfgGetSmsStorageInfo fail:%d", static_cast<int>(r));
        return false;
    }
    UINT8 uti = 0;
    if (CFW_GetFreeUTI(CFW_SMS_MO_SRV_ID, &uti) != 0) {
        (void)Trace0(1, "cmgl: malloc UTI error");
        return false;
    }
    // Starting at index 1 with the storage's total slot count makes the request span the whole
    // storage.
    CFW_SMS_LIST list{.nCount = info.totalSlot, .nStartIndex = 1, .nStorage = static_cast<UINT8>(where), .nType = 1,
                      .nStatus = static_cast<UINT8>(sdk::Raw(smsStatus)), .nOption = 1};
    const UINT32 r = CFW_SmsListMessages(&list, uti, kSim);
    (void)CFW_RelaseUsingUTI(CFW_SMS_MO_SRV_ID, uti);
    if (r != 0) {
        (void)Trace0(1, "cmgl: set mode list msg check param error");
        return false;
    }
    return true;
}

// Blocks the calling task until the answer has been handled. The checks come first, so a refused
// call leaves the shared state untouched.
extern "C" bool SMS_DeleteMessage(uint8_t index, SMS_Status_t status, SMS_Storage_t storage)
{
    if (index < 1 || index > kMaxIndex) {
        (void)Trace0(1, "SMS_DeleteMessage index error:%d", index);
        return false;
    }
    // Only the "API Main Task" delivers the answer: waiting for it there would never end.
    if (COS_GetCurrentTaskHandle() == g_hCosMmiTask) {
        (void)Trace0(1, "SMS_DeleteMessage refused in the API Main Task, which delivers its answer");
        return false;
    }
    const UINT16 where = StorageOf(storage);
    CFW_SMS_STORAGE_INFO info{};
    if (CFW_CfgGetSmsStorageInfo(&info, where, kSim) != 0) {
        (void)Trace0(1, "cmgd: CFW_CfgGetSmsStorageInfo");
        return false;
    }
    UINT8 uti = 0;
    if (CFW_GetFreeUTI(CFW_SMS_MO_SRV_ID, &uti) != 0) {
        (void)Trace0(1, "cmgd: malloc UTI error");
        return false;
    }
    // The result and the semaphore are set up before the request is made, since another task may
    // handle the answer before this one starts to wait. A release that comes early is then
    // counted, and the wait returns at once.
    g_delete.isDeleteSuccess = FALSE;
    g_delete.semDeleteMessage = COS_CreateSemaphore(0);
    const UINT32 r = CFW_SmsDeleteMessage(index, static_cast<UINT8>(sdk::Raw(status)), static_cast<UINT8>(where), 1, uti, kSim);
    (void)CFW_RelaseUsingUTI(CFW_SMS_MO_SRV_ID, uti);
    // The wait has no time limit, so it is entered only when the framework has accepted the
    // request.
    if (r != 0) {
        (void)Trace0(1, "cmgd: CFW_SmsDeleteMessage error");
    } else {
        (void)COS_WaitForSemaphore(g_delete.semDeleteMessage, COS_WAIT_FOREVER);
    }
    (void)COS_DeleteSemaphore(g_delete.semDeleteMessage);
    // Cleared so that an answer arriving later does not release a semaphore that no longer exists.
    g_delete.semDeleteMessage = 0;
    // Both must hold: the request was accepted and its answer reported success.
    return r == 0 && g_delete.isDeleteSuccess != FALSE;
}

extern "C" bool SMS_GetStorageInfo(SMS_Storage_Info_t* storageInfo, SMS_Storage_t storage)
{
    CFW_SMS_STORAGE_INFO info{};
    // A null pointer takes the same path as a failed read. The caller's structure is filled only
    // after success, so on failure it keeps its old contents.
    if (storageInfo == nullptr || CFW_CfgGetSmsStorageInfo(&info, static_cast<UINT16>(sdk::Raw(storage)), kSim) != 0) {
        (void)Trace0(1, "SMS_GetStorageInfo: CFW_CfgGetSmsStorageInfo fail");
        return false;
    }
    *storageInfo = SMS_Storage_Info_t{.used = info.usedSlot, .total = info.totalSlot, .unReadRecords = info.unReadRecords,
                                      .readRecords = info.readRecords, .sentRecords = info.sentRecords,
                                      .unsentRecords = info.unsentRecords, .unknownRecords = info.unknownRecords,
                                      .storageId = info.storageId};
    return true;
}

extern "C" bool SMS_SetNewMessageStorage(SMS_Storage_t storage)
{
    UINT8 option = 0;
    UINT8 current = 0;
    // The setter takes both values together, so the present option is read to be written back
    // unchanged. The storage read with it is dropped in favour of the new one.
    if (CFW_CfgGetNewSmsOption(&option, &current, kSim) != 0) {
        (void)Trace0(1, "CFW_CfgGetNewSmsOption fail");
        return false;
    }
    if (CFW_CfgSetNewSmsOption(option, static_cast<UINT8>(sdk::Raw(storage)), kSim) != 0) {
        (void)Trace0(1, "CFW_CfgSetNewSmsOption fail");
        return false;
    }
    return true;
}
