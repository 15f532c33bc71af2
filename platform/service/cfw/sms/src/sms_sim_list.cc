// Listing the EF SMS records of one status: the records-status image names the matching records,
// each is read and reported in turn, and an end marker closes the list.
#include "sms_sim_internal.h"

using namespace cfw_sms_sim;
using cfw_sim::Body;
using cfw_sim::Claim;
using cfw_sim::Decline;

namespace {

constexpr UINT32 kEvent = EV_CFW_SIM_LIST_MESSAGE_RSP;

struct ListContext {
    Steps steps;
    UINT8 nLocation;
    UINT8 nCurrentFile;
    UINT8 nCurrIndex;     // record being read
    UINT16 nCount;
    UINT16 nCurrCount;
    UINT8 nStatus;
    UINT16 nStartIndex;
};

// The image value a framework status searches for; other statuses search free records.
UINT8 SearchOf(UINT8 status)
{
    constexpr struct {
        UINT8 user, image;
    } kSearch[] = {{1, 3}, {2, 1}, {4, 7}, {8, 0xF5}, {16, 13}, {32, 21}, {64, 29}, {0x7F, 0xFF}};
    for (const auto& s : kSearch) {
        if (s.user == status) { return s.image; }
    }
    return 0;
}

void End(HAO hAo, CFW_SIM_ID sim, UINT32 p2 = SMS_SIM_LIST_END) { Finish(hAo, sim, kEvent, 0, p2); }

// Reads the next matching record, or ends the list when none is left.
void ReadNext(HAO hAo, ListContext& ctx, CFW_SIM_ID sim)
{
    const UINT16 record = cfw_seekSimSMSNextRecord(sim);
    if (record == 0) {
        sxs_fprintf(cfw_sim::kTrace, "List Message: No records can be found(%d)", ctx.nCurrCount);
        End(hAo, sim);
        return;
    }
    ctx.nCurrIndex = static_cast<UINT8>(record);
    (void)Ask(hAo, sim, kEvent, ctx.steps, kReading,
              SimReadRecordReq(ctx.nCurrentFile, ctx.nCurrIndex, kAbsolute, SMS_SIM_RECORD_SIZE, sim));
}

UINT32 CFW_SimListMessageProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<ListContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    if (pEvent == CFW_AO_START) {
        Claim(hAo);
        ctx->nCurrentFile = SmsFile(sim);
        (void)cfw_initSimSMSSeek(SearchOf(ctx->nStatus), sim);
        // The walk starts at the requested record (records before it are skipped).
        if (ctx->nStartIndex > 1) { gSimSMSRecordsImage[sim].nIndex = static_cast<UINT16>(ctx->nStartIndex - 1); }
        ReadNext(hAo, *ctx, sim);
        return ERR_SUCCESS;
    }
    const auto* cnf = TakeAnswer<api_SimReadRecordCnf_t>(hAo, pEvent, ctx->steps.curr);
    if (cnf == nullptr) { return ERR_SUCCESS; }
    if ((cnf->Sw1 == 0x94 && cnf->Sw2 == 0x02) || cnf->Sw1 == 0x6A) {
        End(hAo, sim, ctx->nCount == 0 ? 0 : SMS_SIM_LIST_END);
        return ERR_SUCCESS;
    }
    if (!GoodOrFailed(hAo, sim, kEvent, *cnf)) { return ERR_SUCCESS; }
    UINT8* copy = Copy(cnf->Data, SMS_SIM_RECORD_SIZE);
    if (copy == nullptr) {
        Fail(hAo, sim, kEvent, ERR_CFW_NOT_ENOUGH_MEMORY);
        return ERR_SUCCESS;
    }
    (void)CFW_PostNotifyEvent(kEvent, static_cast<UINT32>(reinterpret_cast<uintptr_t>(copy)), ctx->nCurrIndex,
                              cfw_sim::TransOf(hAo, sim), 0);
    ++ctx->nCurrCount;
    if (ctx->nCurrCount >= ctx->nCount) {
        sxs_fprintf(cfw_sim::kTrace, "List Message successful!");
        End(hAo, sim);
        return ERR_SUCCESS;
    }
    ReadNext(hAo, *ctx, sim);
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SimListMessage(UINT16 nLocation, UINT8 nStatus, UINT16 nCount, UINT16 nStartIndex, UINT16 nUTI,
                                     CFW_SIM_ID nSimID)
{
    if (nLocation != SMS_SIM_LOCATION) { return SMS_SIM_ERR_ARGUMENT; }
    auto* ctx = cfw_sim::NewContext<ListContext>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *ctx = ListContext{};
    ctx->nLocation = static_cast<UINT8>(nLocation);
    ctx->nStatus = nStatus;
    ctx->nCount = nCount;
    ctx->nStartIndex = nStartIndex;
    return Start(CFW_SimListMessageProc, ctx, nUTI, nSimID);
}
