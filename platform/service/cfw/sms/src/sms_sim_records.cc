// Reading, writing and erasing one EF SMS record, and erasing by status. A write without a record
// number finds a free record with SEEK, and a second SEEK after the write tells whether the SIM
// is now full.
#include <cstring>

#include "sms_internal.h"
#include "sms_sim_internal.h"

using namespace cfw_sms_sim;
using cfw_sim::Body;
using cfw_sim::Claim;
using cfw_sim::Decline;

namespace {

// A free record as SEEK looks for it: status 0 and the first padding octets.
constexpr UINT8 kFreePatternSize = 16;
constexpr UINT8 kSeekSim = 0x10;    // from the first record, the record number returned
constexpr UINT8 kSeekUsim = 0x04;   // simple search forward from record 1

// Status words that mean SEEK matched no record. They are not errors here: before the write they
// mean the SIM is full, after it that the last free record was used.
constexpr bool NotFound(UINT8 sw1, UINT8 sw2)
{
    return (sw1 == 0x6A && sw2 == 0x83) || (sw1 == 0x94 && sw2 == 0x04) || (sw1 == 0x62 && sw2 == 0x82);
}
// A SIM can answer a successful SEEK with 9F xx, announcing response data, which CFW_SimGoodSW
// alone is not relied on to accept.
bool SeekFound(UINT8 sw1, UINT8 sw2) { return CFW_SimGoodSW(sw1, sw2) || sw1 == 0x9F; }

// ---- read ----------------------------------------------------------------------------------

struct ReadContext {
    Steps steps;
    UINT8 nCurrentFile;
    UINT8 nIndex;
};

// One request and one answer: the record is read, copied to the heap and its address sent as the
// event's first parameter.
UINT32 CFW_SimReadMessageProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<ReadContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    constexpr UINT32 kEvent = EV_CFW_SIM_READ_MESSAGE_RSP;
    if (pEvent == CFW_AO_START) {
        ctx->nCurrentFile = SmsFile(sim);
        if (Ask(hAo, sim, kEvent, ctx->steps, kReading,
                SimReadRecordReq(ctx->nCurrentFile, ctx->nIndex, kAbsolute, SMS_SIM_RECORD_SIZE, sim))) {
            Claim(hAo);
        }
        return ERR_SUCCESS;
    }
    const auto* cnf = TakeAnswer<api_SimReadRecordCnf_t>(hAo, pEvent, ctx->steps.curr);
    if (cnf == nullptr) { return ERR_SUCCESS; }
    if (!GoodOrFailed(hAo, sim, kEvent, *cnf)) { return ERR_SUCCESS; }
    // The event gets a copy of its own, because the receiver handles it after this answer has been
    // dealt with.
    UINT8* copy = Copy(cnf->Data, SMS_SIM_RECORD_SIZE);
    if (copy == nullptr) {
        Fail(hAo, sim, kEvent, ERR_CFW_NOT_ENOUGH_MEMORY);
        return ERR_SUCCESS;
    }
    Finish(hAo, sim, kEvent, static_cast<UINT32>(reinterpret_cast<uintptr_t>(copy)), 0);
    return ERR_SUCCESS;
}

// ---- write ---------------------------------------------------------------------------------

struct WriteContext {
    Steps steps;
    UINT8 SeekPattern[SMS_SIM_RECORD_SIZE];
    UINT8 nCurrentFile;
    UINT8 nIndex;          // the record written
    // Tells OnSeek which of the two searches an answer belongs to, as both wait in kSeeking.
    UINT8 nFlag;           // the second seek is done
    UINT8 nReserveIndex;   // the caller's record number, 0 for the first free one
    UINT8 pData[SMS_SIM_RECORD_SIZE];
};

// Used before the write to find a record and after it to see whether another is left. The pattern
// is the first 16 octets of an erased record, so a record matches only if its status is free and
// the next 15 octets are 0xFF.
bool SeekFree(HAO hAo, WriteContext& ctx, CFW_SIM_ID sim)
{
    const UINT8 typeMode = CFW_GetSimType(sim) ? kSeekUsim : kSeekSim;
    return Ask(hAo, sim, EV_CFW_SIM_WRITE_MESSAGE_RSP, ctx.steps, kSeeking,
               SimSeekReq(ctx.nCurrentFile, typeMode, kFreePatternSize, ctx.SeekPattern, sim));
}

bool Update(HAO hAo, WriteContext& ctx, CFW_SIM_ID sim)
{
    return Ask(hAo, sim, EV_CFW_SIM_WRITE_MESSAGE_RSP, ctx.steps, kUpdating,
               SimUpdateRecordReq(ctx.nCurrentFile, ctx.nIndex, kAbsolute, SMS_SIM_RECORD_SIZE, ctx.pData, sim));
}

// Reached only after the card has accepted the update. The records-status image is brought up to
// date before the event goes out, with the status octet in the form the SIM stores.
void Written(HAO hAo, const WriteContext& ctx, CFW_SIM_ID sim, UINT32 full)
{
    (void)cfw_setSimSMSImage(ctx.nIndex, ctx.pData[0], sim);
    Finish(hAo, sim, EV_CFW_SIM_WRITE_MESSAGE_RSP, ctx.nIndex, full);
}

// Say record 3 is free: the first SEEK returns 3 and the update follows. If the second SEEK finds
// another free record the event carries 3 and 0; if it finds none, 3 and 1.
void OnSeek(HAO hAo, WriteContext& ctx, const api_SimSeekCnf_t& cnf, CFW_SIM_ID sim)
{
    constexpr UINT32 kEvent = EV_CFW_SIM_WRITE_MESSAGE_RSP;
    if (SeekFound(cnf.Sw1, cnf.Sw2)) {
        if (ctx.nFlag != 0) {
            Written(hAo, ctx, sim, 0);
        } else if (cnf.RecordNb == 0) {
            Fail(hAo, sim, kEvent, SMS_SIM_ERR_FULL);
        } else {
            ctx.nIndex = cnf.RecordNb;
            (void)Update(hAo, ctx, sim);
        }
        return;
    }
    if (NotFound(cnf.Sw1, cnf.Sw2)) {
        if (ctx.nFlag != 0) {
            Written(hAo, ctx, sim, 1);
        } else {
            Fail(hAo, sim, kEvent, SMS_SIM_ERR_FULL);
        }
        return;
    }
    Fail(hAo, sim, kEvent, Sim_ParseSW1SW2(cnf.Sw1, cnf.Sw2, sim));
}

UINT32 CFW_SimWriteMessageProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<WriteContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    if (pEvent == CFW_AO_START) {
        ctx->nCurrentFile = SmsFile(sim);
        // Stays 0 when the caller named no record, until OnSeek puts the found number here.
        ctx->nIndex = ctx->nReserveIndex;
        if (ctx->nReserveIndex != 0 ? Update(hAo, *ctx, sim) : SeekFree(hAo, *ctx, sim)) { Claim(hAo); }
        return ERR_SUCCESS;
    }
    // TakeAnswer is not used because the type of the answer depends on the state: a SEEK answer
    // carries a record number, an update answer does not.
    if (!Awaited(pEvent, ctx->steps.curr)) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    Claim(hAo);
    if (ctx->steps.curr == kSeeking) {
        OnSeek(hAo, *ctx, *Body<api_SimSeekCnf_t>(pEvent), sim);
        return ERR_SUCCESS;
    }
    const auto* cnf = Body<api_SimUpdateRecordCnf_t>(pEvent);
    if (!CFW_SimGoodSW(cnf->Sw1, cnf->Sw2)) {
        Fail(hAo, sim, EV_CFW_SIM_WRITE_MESSAGE_RSP, Sim_ParseSW1SW2(cnf->Sw1, cnf->Sw2, sim));
    } else if (ctx->nReserveIndex != 0) {
        // No second SEEK follows when the caller chose the record, so the 0 reported here says
        // nothing about free records.
        Written(hAo, *ctx, sim, 0);
    } else {
        ctx->nFlag = 1;
        (void)SeekFree(hAo, *ctx, sim);
    }
    return ERR_SUCCESS;
}

// ---- erase ---------------------------------------------------------------------------------

struct DeleteContext {
    Steps steps;
    UINT8 nStatus;
    UINT8 nIndex;         // the caller's record, 0 by status
    UINT8 nCurrentFile;
    // Wider than the UINT8 record number of a request, so that stepping past the last record ends
    // the walk instead of wrapping to 0.
    UINT16 nCurrInd;      // walk position, from 1
    UINT8 pData[SMS_SIM_RECORD_SIZE];
    UINT16 pattern;       // records erased
};

// A bit of nStatus that erases each record of the walk without reading it first.
constexpr UINT8 kEveryRecord = 0x80;

bool Erase(HAO hAo, DeleteContext& ctx, UINT8 record, CFW_SIM_ID sim)
{
    return Ask(hAo, sim, EV_CFW_SIM_DELETE_MESSAGE_RSP, ctx.steps, kUpdating,
               SimUpdateRecordReq(ctx.nCurrentFile, record, kAbsolute, SMS_SIM_RECORD_SIZE, ctx.pData, sim));
}

bool ReadForStatus(HAO hAo, DeleteContext& ctx, CFW_SIM_ID sim)
{
    return Ask(
        hAo, sim, EV_CFW_SIM_DELETE_MESSAGE_RSP, ctx.steps, kReading,
        SimReadRecordReq(ctx.nCurrentFile, static_cast<UINT8>(ctx.nCurrInd), kAbsolute, SMS_SIM_RECORD_SIZE, sim));
}

// The next record of a walk; a walk past the last addressable record has ended.
void WalkOn(HAO hAo, DeleteContext& ctx, CFW_SIM_ID sim)
{
    // Stops the walk by number even if the card has not reported the end of the file. The event
    // carries the number of records erased.
    if (++ctx.nCurrInd > SMS_SIM_MAX_RECORDS) {
        Finish(hAo, sim, EV_CFW_SIM_DELETE_MESSAGE_RSP, ctx.pattern, 1);
    } else if ((ctx.nStatus & kEveryRecord) != 0) {
        (void)Erase(hAo, ctx, static_cast<UINT8>(ctx.nCurrInd), sim);
    } else {
        (void)ReadForStatus(hAo, ctx, sim);
    }
}

UINT32 CFW_SimDeleMessageProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<DeleteContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    constexpr UINT32 kEvent = EV_CFW_SIM_DELETE_MESSAGE_RSP;
    if (pEvent == CFW_AO_START) {
        ctx->nCurrentFile = SmsFile(sim);
        FillErased(ctx->pData);
        ctx->nCurrInd = 1;
        bool sent = false;
        // A record number takes precedence over nStatus, which is then not looked at.
        if (ctx->nIndex != 0) {
            sent = Erase(hAo, *ctx, ctx->nIndex, sim);
        } else if ((ctx->nStatus & kEveryRecord) != 0) {
            sent = Erase(hAo, *ctx, 1, sim);
        } else {
            sent = ReadForStatus(hAo, *ctx, sim);
        }
        if (sent) { Claim(hAo); }
        return ERR_SUCCESS;
    }
    const auto* cnf = TakeAnswer<api_SimFileCnf_t>(hAo, pEvent, ctx->steps.curr);
    if (cnf == nullptr) { return ERR_SUCCESS; }
    // Has to come before GoodOrFailed, which would turn the normal end of a walk into an error. In
    // a file of ten records the request for record 11 ends the walk, and the count of erased
    // records is reported.
    if (PastTheEnd(cnf->Sw1, cnf->Sw2)) {
        Finish(hAo, sim, kEvent, ctx->pattern, 1);
        return ERR_SUCCESS;
    }
    if (!GoodOrFailed(hAo, sim, kEvent, *cnf)) { return ERR_SUCCESS; }
    if (ctx->nIndex != 0) {
        (void)cfw_setSimSMSImage(ctx->nIndex, 0, sim);
        // A single erase reports 0 and 0; a walk reports its count and 1.
        Finish(hAo, sim, kEvent, 0, 0);
        return ERR_SUCCESS;
    }
    // The record at nCurrInd is now erased. It is counted and marked free in the image before
    // WalkOn moves the position on.
    if (ctx->steps.curr == kUpdating) {
        ++ctx->pattern;
        (void)cfw_setSimSMSImage(ctx->nCurrInd, 0, sim);
        WalkOn(hAo, *ctx, sim);
        return ERR_SUCCESS;
    }
    // A record read by the status walk: erased when its status shares a bit with the one asked.
    const UINT8 status = cfw_sms::StatusOfSim(cnf->Data[0], cnf->Data[0]);
    // An nStatus of 3 erases records of status 1 as well as 2. The walk moves on only after the
    // answer to that update.
    if ((status & ctx->nStatus) != 0) {
        (void)Erase(hAo, *ctx, static_cast<UINT8>(ctx->nCurrInd), sim);
    } else {
        WalkOn(hAo, *ctx, sim);
    }
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SimReadMessage(UINT16 nLocation, UINT32 nIndex, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    // The range is checked on the full 32-bit number, before it is narrowed to the UINT8 the
    // context keeps.
    if (nLocation != SMS_SIM_LOCATION || nIndex > SMS_SIM_MAX_RECORDS) { return SMS_SIM_ERR_ARGUMENT; }
    auto* ctx = cfw_sim::NewContext<ReadContext>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *ctx = ReadContext{};
    ctx->nIndex = static_cast<UINT8>(nIndex);
    return Start(CFW_SimReadMessageProc, ctx, nUTI, nSimID);
}

extern "C" UINT32 CFW_SimWriteMessage(UINT16 nLocation, UINT32 nIndex, UINT8* pData, UINT8 nDataSize, UINT16 nUTI,
                                      CFW_SIM_ID nSimID)
{
    if (pData == nullptr || nLocation != SMS_SIM_LOCATION || nIndex > SMS_SIM_MAX_RECORDS ||
        nDataSize != SMS_SIM_RECORD_SIZE) {
        return SMS_SIM_ERR_ARGUMENT;
    }
    // Converted in the caller's buffer, whose first octet is changed by the call. It must precede
    // the copy below, as that copy is what goes to the card and into the image.
    pData[0] = cfw_sms::SimOfStatus(pData[0], 4);
    auto* ctx = cfw_sim::NewContext<WriteContext>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *ctx = WriteContext{};
    ctx->nReserveIndex = static_cast<UINT8>(nIndex);
    std::memcpy(ctx->pData, pData, SMS_SIM_RECORD_SIZE);
    // Gives the pattern the same content an erase writes, so records erased by
    // CFW_SimDeleteMessage are found as free.
    FillErased(ctx->SeekPattern);
    return Start(CFW_SimWriteMessageProc, ctx, nUTI, nSimID);
}

extern "C" UINT32 CFW_SimDeleteMessage(UINT16 nLocation, UINT16 nIndex, UINT8 nStatus, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    // An nIndex of 0 is valid here and selects erasing by status.
    if (nLocation != SMS_SIM_LOCATION || nIndex > SMS_SIM_MAX_RECORDS) { return SMS_SIM_ERR_ARGUMENT; }
    auto* ctx = cfw_sim::NewContext<DeleteContext>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *ctx = DeleteContext{};
    ctx->nIndex = static_cast<UINT8>(nIndex);
    ctx->nStatus = nStatus;
    return Start(CFW_SimDeleMessageProc, ctx, nUTI, nSimID);
}
