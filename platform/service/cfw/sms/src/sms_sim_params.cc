// Reading and writing SMS parameter sets in EF SMSP. A record is an alpha identifier followed by
// 28 octets; a set takes the service-centre address and the last three octets of it, and a write
// changes only the fields the set selects, the rest of the record written back as read.
#include <cstring>

#include "sms_sim_internal.h"

using namespace cfw_sms_sim;
using cfw_sim::Body;
using cfw_sim::Claim;
using cfw_sim::Decline;

namespace {

// An nIndex of 255 asks a read for the record count alone. The write has no such case and takes
// any nonzero nIndex as a record number.
constexpr UINT8 kCountOnly = 255;
// Counted back from the end because the alpha identifier in front varies in length. In a 28-octet
// record the address starts at octet 13 and the last three octets are 25 to 27; in a 40-octet
// record it starts at 25 and they are 37 to 39.
constexpr UINT8 kScOffsetFromEnd = 15;

// Where the set's fields lie in a record of `length` octets.
void FromRecord(const UINT8* record, UINT8 length, CFW_SIM_SMS_PARAMETERS& set)
{
    std::memcpy(set.nSMSCInfo, record + length - kScOffsetFromEnd, sizeof set.nSMSCInfo);
    set.nPID = record[length - 3];
    set.nDCS = record[length - 2];
    set.nVP = record[length - 1];
    // A set that was read selects no field. Written back like this it leaves the record as it was,
    // so a caller has to set the bits of the fields it wants changed.
    set.nFlag = 0;
}

// Each bit of nFlag selects one field: an nFlag of 5 (1 + 4) replaces the address and the DCS and
// leaves the PID and the validity period alone. The offsets need a length of at least kSmspTail,
// which OnSetStatus has checked.
void IntoRecord(const CFW_SIM_SMS_PARAMETERS& set, UINT8* record, UINT8 length)
{
    if ((set.nFlag & 1) != 0) { std::memcpy(record + length - kScOffsetFromEnd, set.nSMSCInfo, sizeof set.nSMSCInfo); }
    if ((set.nFlag & 2) != 0) { record[length - 3] = set.nPID; }
    if ((set.nFlag & 4) != 0) { record[length - 2] = set.nDCS; }
    if ((set.nFlag & 8) != 0) { record[length - 1] = set.nVP; }
}

// ---- read ----------------------------------------------------------------------------------

struct GetContext {
    Steps steps;
    UINT8 nFileId;
    UINT8 nTotalRecordNumber;
    UINT8 nCurrRecordNumber;
    UINT8 RecordLength;
    UINT8 nIndex;
    CFW_SIM_SMS_PARAMETERS* pNode;   // the sets read so far, handed over with the event
};

constexpr UINT32 kGetEvent = EV_CFW_SIM_GET_SMS_PARAMETERS_RSP;

// Ends a read with an error once sets may have been allocated. The block is freed here because no
// event will hand it to a receiver.
void GetFail(HAO hAo, GetContext& ctx, CFW_SIM_ID sim, UINT32 code)
{
    if (ctx.pNode != nullptr) { CSW_Free(ctx.pNode); }
    ctx.pNode = nullptr;
    Fail(hAo, sim, kGetEvent, code);
}

// Does not use Ask: on a request that could not be sent, Ask ends the procedure through Fail,
// which knows nothing of pNode, and the sets read so far would leak.
bool ReadSet(HAO hAo, GetContext& ctx, CFW_SIM_ID sim)
{
    const UINT32 r = SimReadRecordReq(ctx.nFileId, ctx.nCurrRecordNumber, kAbsolute, ctx.RecordLength, sim);
    if (r != ERR_SUCCESS) {
        GetFail(hAo, ctx, sim, r);
        return false;
    }
    ctx.steps.To(kReading);
    return true;
}

void OnGetStatus(HAO hAo, GetContext& ctx, const api_SimElemFileStatusCnf_t& cnf, CFW_SIM_ID sim)
{
    const Records records = RecordsOf(cnf, 0, sim);
    ctx.nTotalRecordNumber = static_cast<UINT8>(records.count);
    ctx.RecordLength = records.length;
    // Answered before the length check, so the count is reported even when the records are too
    // short to hold a set.
    if (ctx.nIndex == kCountOnly) {
        Finish(hAo, sim, kGetEvent, 0, ctx.nTotalRecordNumber);
        return;
    }
    // Keeps the offsets counted back from the record's end from falling before its start, as
    // length - 15 would in a record of 10 octets.
    if (records.length < kSmspTail) {
        GetFail(hAo, ctx, sim, SMS_SIM_ERR_BAD_SMSP);
        return;
    }
    // With nIndex 0 and three records, three sets are allocated and records 1 to 3 are read; with
    // nIndex 2 there is one set and only record 2 is read.
    const UINT8 sets = ctx.nIndex == 0 ? ctx.nTotalRecordNumber : 1;
    if (sets == 0) {
        Finish(hAo, sim, kGetEvent, 0, 0);
        return;
    }
    ctx.pNode = static_cast<CFW_SIM_SMS_PARAMETERS*>(CSW_Malloc(sets * sizeof(CFW_SIM_SMS_PARAMETERS)));
    if (ctx.pNode == nullptr) {
        GetFail(hAo, ctx, sim, ERR_CFW_NOT_ENOUGH_MEMORY);
        return;
    }
    ctx.nCurrRecordNumber = ctx.nIndex == 0 ? 1 : ctx.nIndex;
    (void)ReadSet(hAo, ctx, sim);
}

UINT32 CFW_SimGetSmsParametersProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<GetContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    if (pEvent == CFW_AO_START) {
        ctx->nFileId = SmspFile(sim);
        // Claimed only when the request went out; otherwise Ask has already ended the procedure
        // with its error event.
        if (Ask(hAo, sim, kGetEvent, ctx->steps, kStatus, SimElemFileStatusReq(ctx->nFileId, sim))) { Claim(hAo); }
        return ERR_SUCCESS;
    }
    const auto* cnf = TakeAnswer<api_SimFileCnf_t>(hAo, pEvent, ctx->steps.curr);
    if (cnf == nullptr) { return ERR_SUCCESS; }
    if (!CFW_SimGoodSW(cnf->Sw1, cnf->Sw2)) {
        GetFail(hAo, *ctx, sim, Sim_ParseSW1SW2(cnf->Sw1, cnf->Sw2, sim));
        return ERR_SUCCESS;
    }
    if (ctx->steps.curr == kStatus) {
        OnGetStatus(hAo, *ctx, *cnf, sim);
        return ERR_SUCCESS;
    }
    // Records count from 1 and sets from 0: reading all, record 3 goes to slot 2. A single record
    // goes to slot 0 whatever its number, since only one set was allocated.
    const UINT8 slot = ctx->nIndex == 0 ? static_cast<UINT8>(ctx->nCurrRecordNumber - 1) : 0;
    FromRecord(cnf->Data, ctx->RecordLength, ctx->pNode[slot]);
    if (ctx->nIndex == 0 && ctx->nCurrRecordNumber < ctx->nTotalRecordNumber) {
        ++ctx->nCurrRecordNumber;
        (void)ReadSet(hAo, *ctx, sim);
        return ERR_SUCCESS;
    }
    CFW_SIM_SMS_PARAMETERS* sets = ctx->pNode;
    // From here the block belongs to the event, so the context must not keep a pointer through
    // which it could be freed again.
    ctx->pNode = nullptr;
    Finish(hAo, sim, kGetEvent, static_cast<UINT32>(reinterpret_cast<uintptr_t>(sets)),
           ctx->nIndex == 0 ? ctx->nTotalRecordNumber : 1);
    return ERR_SUCCESS;
}

// ---- write ---------------------------------------------------------------------------------

struct SetContext {
    Steps steps;
    UINT8 nFileId;
    UINT8 nTotalRecordNumber;
    UINT8 nCurrRecordNumber;
    UINT8 RecordLength;
    UINT8 nIndex;
    UINT8 nArrayCount;
    // RecordLength is a UINT8, so this holds a record of any length it can give.
    UINT8 record[255];
    CFW_SIM_SMS_PARAMETERS Node[1];   // nArrayCount sets follow in the same block
};

constexpr UINT32 kSetEvent = EV_CFW_SIM_SET_SMS_PARAMETERS_RSP;

bool ReadForSet(HAO hAo, SetContext& ctx, CFW_SIM_ID sim)
{
    return Ask(hAo, sim, kSetEvent, ctx.steps, kReading,
               SimReadRecordReq(ctx.nFileId, ctx.nCurrRecordNumber, kAbsolute, ctx.RecordLength, sim));
}

void OnSetStatus(HAO hAo, SetContext& ctx, const api_SimElemFileStatusCnf_t& cnf, CFW_SIM_ID sim)
{
    const Records records = RecordsOf(cnf, 0, sim);
    ctx.nTotalRecordNumber = static_cast<UINT8>(records.count);
    ctx.RecordLength = records.length;
    if (records.length < kSmspTail) {
        Fail(hAo, sim, kSetEvent, SMS_SIM_ERR_BAD_SMSP);
        return;
    }
    // More sets than records would leave the last ones unwritten: nothing is written.
    if (ctx.nIndex == 0 && ctx.nArrayCount > ctx.nTotalRecordNumber) {
        Fail(hAo, sim, kSetEvent, SMS_SIM_ERR_TOO_MANY);
        return;
    }
    ctx.nCurrRecordNumber = ctx.nIndex == 0 ? 1 : ctx.nIndex;
    (void)ReadForSet(hAo, ctx, sim);
}

UINT32 CFW_SimSetSmsParametersProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<SetContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    if (pEvent == CFW_AO_START) {
        ctx->nFileId = SmspFile(sim);
        if (Ask(hAo, sim, kSetEvent, ctx->steps, kStatus, SimElemFileStatusReq(ctx->nFileId, sim))) { Claim(hAo); }
        return ERR_SUCCESS;
    }
    const auto* cnf = TakeAnswer<api_SimFileCnf_t>(hAo, pEvent, ctx->steps.curr);
    if (cnf == nullptr) { return ERR_SUCCESS; }
    if (!GoodOrFailed(hAo, sim, kSetEvent, *cnf)) { return ERR_SUCCESS; }
    switch (ctx->steps.curr) {
    case kStatus:
        OnSetStatus(hAo, *ctx, *cnf, sim);
        break;
    case kReading: {
        const UINT8 slot = ctx->nIndex == 0 ? static_cast<UINT8>(ctx->nCurrRecordNumber - 1) : 0;
        // The whole record is kept, because the update sends all of it: the alpha identifier and
        // the fields not selected must go back as they were read.
        std::memcpy(ctx->record, cnf->Data, ctx->RecordLength);
        IntoRecord(ctx->Node[slot], ctx->record, ctx->RecordLength);
        (void)Ask(
            hAo, sim, kSetEvent, ctx->steps, kUpdating,
            SimUpdateRecordReq(ctx->nFileId, ctx->nCurrRecordNumber, kAbsolute, ctx->RecordLength, ctx->record, sim));
        break;
    }
    // The answer to an update. With nIndex 0 the walk stops after nArrayCount records, not at the
    // end of the file: two sets for a file of five records change records 1 and 2. An error on a
    // later record does not undo the earlier ones.
    default:
        if (ctx->nIndex == 0 && ctx->nCurrRecordNumber < ctx->nArrayCount) {
            ++ctx->nCurrRecordNumber;
            (void)ReadForSet(hAo, *ctx, sim);
        } else {
            Finish(hAo, sim, kSetEvent, 0, 0);
        }
        break;
    }
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SimGetSmsParameters(UINT8 nIndex, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    auto* ctx = cfw_sim::NewContext<GetContext>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *ctx = GetContext{};
    ctx->nIndex = nIndex;
    return Start(CFW_SimGetSmsParametersProc, ctx, nUTI, nSimID);
}

extern "C" UINT32 CFW_SimSetSmsParameters(CFW_SIM_SMS_PARAMETERS* pSmsParamArray, UINT8 nArrayCount, UINT8 nIndex,
                                          UINT16 nUTI, CFW_SIM_ID nSimID)
{
    // For a single record nArrayCount is ignored and only the first set is used.
    const UINT8 sets = nIndex == 0 ? nArrayCount : 1;
    if (pSmsParamArray == nullptr || sets == 0) { return SMS_SIM_ERR_ARGUMENT; }
    // SetContext already holds one set, so three sets need room for two more behind it.
    const size_t size = sizeof(SetContext) + (sets - 1) * sizeof(CFW_SIM_SMS_PARAMETERS);
    auto* ctx = static_cast<SetContext*>(CSW_Malloc(static_cast<UINT32>(size)));
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    std::memset(static_cast<void*>(ctx), 0, size);
    // The zero fill has overwritten the initial states, and kStart is 1, not 0.
    ctx->steps = Steps{};
    ctx->nIndex = nIndex;
    ctx->nArrayCount = sets;
    std::memcpy(ctx->Node, pSmsParamArray, sets * sizeof(CFW_SIM_SMS_PARAMETERS));
    return Start(CFW_SimSetSmsParametersProc, ctx, nUTI, nSimID);
}
