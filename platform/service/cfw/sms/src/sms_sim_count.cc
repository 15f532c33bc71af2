// Counting EF SMS: the record count alone, and the SMS start's count of every record by status,
// both of which make a new records-status image.
#include "sms_sim_internal.h"

using namespace cfw_sms_sim;
using cfw_sim::Body;
using cfw_sim::Claim;
using cfw_sim::Decline;

namespace {

// Runs two procedures that begin by asking for the status of EF SMS and size a fresh
// records-status image from the answer. The total-number procedure then reports the record count
// at once. The init procedure goes on to read the records one after another, adding each status to
// its counters and to the image, and reports the totals after the last. Its position,
// nCurrentIndex, lives in the context between answers.
struct InitContext {
    Steps steps;
    UINT8 nCurrentFile;
    SIM_SMS_INIT_INFO info;
};

bool AskStatus(HAO hAo, Steps& steps, UINT32 event, CFW_SIM_ID sim)
{
    return Ask(hAo, sim, event, steps, kStatus, SimElemFileStatusReq(SmsFile(sim), sim));
}

void CountRecord(SIM_SMS_INIT_INFO& info, UINT8 statusByte, CFW_SIM_ID sim)
{
    // Only the low five bits are the status: 0xE3 counts as 3, unread.
    const UINT8 s = statusByte & 0x1F;
    UINT16* counter = nullptr;
    switch (s) {
    case 0: return;
    case 1: counter = &info.readRecords; break;
    case 3: counter = &info.unReadRecords; break;
    case 5: case 13: case 21: case 29: counter = &info.sentRecords; break;
    case 7: counter = &info.unsentRecords; break;
    default:
        // An unknown status raises neither usedSlot nor the image's counts; the record's image
        // entry stays 0.
        ++info.unknownRecords;
        return;
    }
    ++*counter;
    ++info.usedSlot;
    (void)cfw_setSimSMSImage(info.nCurrentIndex, s, sim);
}

bool ReadCurrent(HAO hAo, InitContext& ctx, CFW_SIM_ID sim)
{
    return Ask(hAo, sim, EV_CFW_SIM_INIT_SMS_RSP, ctx.steps, kReading,
               SimReadRecordReq(ctx.nCurrentFile, static_cast<UINT8>(ctx.info.nCurrentIndex), kAbsolute,
                                SMS_SIM_RECORD_SIZE, sim));
}

void Report(HAO hAo, const InitContext& ctx, CFW_SIM_ID sim)
{
    // The event carries an address, so the totals go out in a heap copy that does not depend on
    // the procedure's context.
    UINT8* copy = Copy(reinterpret_cast<const UINT8*>(&ctx.info), sizeof ctx.info);
    if (copy == nullptr) {
        Fail(hAo, sim, EV_CFW_SIM_INIT_SMS_RSP, ERR_CFW_NOT_ENOUGH_MEMORY);
        return;
    }
    Finish(hAo, sim, EV_CFW_SIM_INIT_SMS_RSP, static_cast<UINT32>(reinterpret_cast<uintptr_t>(copy)), 0);
}

UINT32 CFW_SimSmsInitProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<InitContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    constexpr UINT32 kEvent = EV_CFW_SIM_INIT_SMS_RSP;
    if (pEvent == CFW_AO_START) {
        ctx->nCurrentFile = SmsFile(sim);
        if (AskStatus(hAo, ctx->steps, kEvent, sim)) { Claim(hAo); }
        return ERR_SUCCESS;
    }
    const auto* cnf = TakeAnswer<api_SimFileCnf_t>(hAo, pEvent, ctx->steps.curr);
    if (cnf == nullptr) { return ERR_SUCCESS; }
    if (!GoodOrFailed(hAo, sim, kEvent, *cnf)) { return ERR_SUCCESS; }
    SIM_SMS_INIT_INFO& info = ctx->info;
    if (ctx->steps.curr == kStatus) {
        // The image must be sized before any record is counted, since cfw_setSimSMSImage refuses
        // record numbers above its total.
        info.totalSlot = RecordsOf(*cnf, SMS_SIM_RECORD_SIZE, sim).count;
        (void)cfw_initSimSMSRecordsImage(info.totalSlot, sim);
        info.nCurrentIndex = 1;
    } else {
        // The first octet of a record is its status. The index moves on only afterwards, because
        // CountRecord uses it as the record number.
        CountRecord(info, cnf->Data[0], sim);
        ++info.nCurrentIndex;
    }
    // Records count from 1, so a file with no records has index 1 above total 0 and is reported
    // without a read.
    if (info.nCurrentIndex > info.totalSlot) {
        Report(hAo, *ctx, sim);
    } else {
        (void)ReadCurrent(hAo, *ctx, sim);
    }
    return ERR_SUCCESS;
}

struct TotalContext {
    Steps steps;
};

UINT32 CFW_SimGetSmsTotalNumProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<TotalContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    constexpr UINT32 kEvent = EV_CFW_SIM_GET_SMS_TOTAL_NUM_RSP;
    if (pEvent == CFW_AO_START) {
        if (AskStatus(hAo, ctx->steps, kEvent, sim)) { Claim(hAo); }
        return ERR_SUCCESS;
    }
    const auto* cnf = TakeAnswer<api_SimElemFileStatusCnf_t>(hAo, pEvent, ctx->steps.curr);
    if (cnf == nullptr) { return ERR_SUCCESS; }
    if (!GoodOrFailed(hAo, sim, kEvent, *cnf)) { return ERR_SUCCESS; }
    // Making the new image clears the statuses held before; no record is read here, so the entries
    // start as 0.
    const UINT16 count = RecordsOf(*cnf, SMS_SIM_RECORD_SIZE, sim).count;
    (void)cfw_initSimSMSRecordsImage(count, sim);
    Finish(hAo, sim, kEvent, count, 0);
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SimSmsInit(CFW_SIM_ID nSimID)
{
    auto* ctx = cfw_sim::NewContext<InitContext>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *ctx = InitContext{};
    ctx->info.storageId = 2;
    // Adding the SIM's number gives each SIM its own UTI for this procedure.
    return Start(CFW_SimSmsInitProc, ctx, static_cast<UINT16>(SMS_SIM_INIT_UTI + nSimID), nSimID);
}

extern "C" UINT32 CFW_SimGetSmsTotalNum(UINT16 nUTI, CFW_SIM_ID nSimID)
{
    // Checked before the allocation, so a bad SIM leaves no context to release.
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    auto* ctx = cfw_sim::NewContext<TotalContext>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *ctx = TotalContext{};
    return Start(CFW_SimGetSmsTotalNumProc, ctx, nUTI, nSimID);
}
