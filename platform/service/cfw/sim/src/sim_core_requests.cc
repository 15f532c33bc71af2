// The request builders every SIM procedure uses: each fills one API_SIM_ body and sends it to
// the stack interface task, which writes its own mailbox into the first octet and relabels the
// request for the "Sim" task.
#include <algorithm>

#include "cfw_task.h"
#include "sim_core_internal.h"

using namespace cfw_sim;

namespace {

// Notes in the card's CHV block which operation is about to go out. It runs before the send, so
// nFunID keeps the new value even when the send fails.
void SetFunction(CFW_SIM_ID sim, UINT8 fun)
{
    // The range check matters because CFW_SimChv falls back to SIM 0's block for an index it can't
    // resolve: without it, a bad index would overwrite SIM 0's function.
    if (sim < CFW_SIM_COUNT) { CFW_SimChv(sim)->nFunID = fun; }
}

// Allocates a zeroed body of T, lets `fill` write it and sends it as `id`.
template <typename T, typename Fill>
UINT32 Send(UINT32 id, CFW_SIM_ID sim, Fill fill)
{
    // ERR_SUCCESS from here means only that the message was handed on. The card's result reaches
    // the procedure later as an event, such as API_SIM_READBINARY_CNF.
    auto* body = static_cast<T*>(CFW_MemAllocMessageStructure(sizeof(T)));
    if (body == nullptr) {
        sxs_fprintf(kErrorTrace, "CFW SIM: no message memory for 0x%x", id);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    // Fields that a builder's `fill` leaves alone go out as zero; SimRetryReq relies on this for
    // its whole body.
    std::memset(static_cast<void*>(body), 0, sizeof(T));
    // `fill` runs before Send returns, so the builders' lambdas may capture their parameters by
    // reference.
    fill(*body);
    const UINT32 r = CFW_SendSclMessage(id, body, sim);
    if (r != ERR_SUCCESS) { sxs_fprintf(kErrorTrace, "CFW SIM: 0x%x not sent, 0x%x", id, r); }
    return r;
}

// The array reference fixes the destination at 8 octets. A non-null `from` must have 8 readable
// octets, with a shorter code already padded by the caller: 1234 arrives as 31 32 33 34 FF FF FF
// FF. A null one becomes eight 0xFF.
void CopyPadded(UINT8 (&to)[8], const UINT8* from)
{
    if (from != nullptr) {
        std::copy(from, from + 8, to);
    } else {
        std::fill(std::begin(to), std::end(to), 0xFF);
    }
}

// Shared by the three toolkit messages, whose data arrays have different names. The member pointer
// picks both the body type T and the array to fill, but nothing ties `id` to T, so each caller
// must pass a matching pair.
template <typename T>
UINT32 SendData(UINT32 id, const UINT8* data, UINT16 len, CFW_SIM_ID sim, UINT8 (T::*field)[API_SIM_DATA_MAX])
{
    // The length is checked while still 16 bits wide; the cast to one octet below would turn 257
    // into 1. Null data is accepted only with a zero length.
    if (len > API_SIM_DATA_MAX || (data == nullptr && len != 0)) { return ERR_CFW_INVALID_PARAMETER; }
    return Send<T>(id, sim, [&](T& b) {
        // NbByte carries 256 as 0, which the stack takes as a full APDU.
        b.NbByte = static_cast<UINT8>(len);
        if (len != 0) { std::memcpy(b.*field, data, len); }
    });
}

}  // namespace

UINT32 cfw_sim::StartProcedure(PFN_AO_PORC proc, void* ctx, UINT16 uti, CFW_SIM_ID sim, bool special)
{
    // From a successful registration on, the context belongs to the procedure, and EndProcedure
    // releases it.
    const HAO hAo = CFW_RegisterAo(CFW_SIM_SRV_ID, ctx, proc, sim);
    // Frees just the context block itself, so a caller must not have hung other allocations on it
    // before this call.
    if (hAo == 0) {
        (void)CSW_Free(ctx);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    (void)CFW_SetUTI(hAo, uti, 0);
    // The UTI and the special slot are set before the procedure is triggered, since its first run
    // may already report an error, and TransOf builds that event from the UTI.
    if (special) { (void)CFW_SetSpecialAo(hAo); }
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
    // Says that the procedure was registered, not that it worked: a request that fails once it
    // runs is reported by the procedure's own event.
    return ERR_SUCCESS;
}

extern "C" UINT32 SimResetReq(CFW_SIM_ID nSimID)
{
    // The flag is a constant TRUE and does not depend on what CFW_GetSimType knows of the card.
    return Send<api_SimResetReq_t>(API_SIM_RESET_REQ, nSimID, [](api_SimResetReq_t& b) { b.UsimFlag = TRUE; });
}

extern "C" UINT32 SimRetryReq(CFW_SIM_ID nSimID)
{
    return Send<api_SimRetryReq_t>(API_SIM_RETRY_REQ, nSimID, [](api_SimRetryReq_t&) {});
}

// One request carries at most 255 octets, as nLen is a UINT8, so longer files are read in pieces.
// The preferred operator list reads a 600-octet file at offsets 0, 250 and 500, with lengths 250,
// 250 and 100.
extern "C" UINT32 SimReadBinaryReq(UINT8 nFile, UINT16 nOffset, UINT8 nLen, CFW_SIM_ID nSimID)
{
    SetFunction(nSimID, CFW_SIM_FUN_READ_BINARY);
    return Send<api_SimReadBinaryReq_t>(API_SIM_READBINARY_REQ, nSimID, [&](api_SimReadBinaryReq_t& b) {
        b.File = nFile;
        b.Offset = nOffset;
        b.NbBytes = nLen;
    });
}

extern "C" UINT32 SimUpdateBinaryReq(UINT8 nFile, UINT16 nOffset, UINT8 nLen, const UINT8* pData, CFW_SIM_ID nSimID)
{
    // Refused before SetFunction, so a rejected call leaves nFunID as it was.
    if (pData == nullptr && nLen != 0) { return ERR_CFW_INVALID_PARAMETER; }
    SetFunction(nSimID, CFW_SIM_FUN_UPDATE_BINARY);
    return Send<api_SimUpdateBinaryReq_t>(API_SIM_UPDATEBINARY_REQ, nSimID, [&](api_SimUpdateBinaryReq_t& b) {
        b.File = nFile;
        b.Offset = nOffset;
        b.NbBytes = nLen;
        // Skipped for a zero length because pData may then be null, which memcpy does not allow
        // even for zero octets.
        if (nLen != 0) { std::memcpy(b.Data, pData, nLen); }
    });
}

extern "C" UINT32 SimReadRecordReq(UINT8 nFile, UINT8 nRecordNb, UINT8 nMode, UINT8 nLen, CFW_SIM_ID nSimID)
{
    SetFunction(nSimID, CFW_SIM_FUN_READ_RECORD);
    return Send<api_SimReadRecordReq_t>(API_SIM_READRECORD_REQ, nSimID, [&](api_SimReadRecordReq_t& b) {
        b.File = nFile;
        b.RecordNb = nRecordNb;
        b.Mode = nMode;
        b.NbByte = nLen;
    });
}

extern "C" UINT32 SimUpdateRecordReq(UINT8 nFile, UINT8 nRecordNb, UINT8 nMode, UINT8 nLen, const UINT8* pData,
                                     CFW_SIM_ID nSimID)
{
    if (pData == nullptr && nLen != 0) { return ERR_CFW_INVALID_PARAMETER; }
    SetFunction(nSimID, CFW_SIM_FUN_UPDATE_RECORD);
    return Send<api_SimUpdateRecordReq_t>(API_SIM_UPDATERECORD_REQ, nSimID, [&](api_SimUpdateRecordReq_t& b) {
        b.File = nFile;
        b.RecordNb = nRecordNb;
        b.Mode = nMode;
        b.NbByte = nLen;
        if (nLen != 0) { std::memcpy(b.Data, pData, nLen); }
    });
}

extern "C" UINT32 SimSeekReq(UINT8 nFile, UINT8 nTypeMode, UINT8 nLen, const UINT8* pData, CFW_SIM_ID nSimID)
{
    if (pData == nullptr && nLen != 0) { return ERR_CFW_INVALID_PARAMETER; }
    SetFunction(nSimID, CFW_SIM_FUN_SEEK);
    return Send<api_SimSeekReq_t>(API_SIM_SEEK_REQ, nSimID, [&](api_SimSeekReq_t& b) {
        b.TypeMode = nTypeMode;
        b.File = nFile;
        b.PatternNbByte = nLen;
        if (nLen != 0) { std::memcpy(b.Patern, pData, nLen); }
    });
}

// A null value is not refused: CopyPadded sends it as eight 0xFF.
extern "C" UINT32 SimVerifyCHVReq(const UINT8* pCHVValue, UINT8 nCHVNumber, CFW_SIM_ID nSimID)
{
    SetFunction(nSimID, CFW_SIM_FUN_VERIFY_CHV);
    return Send<api_SimVerifyCHVReq_t>(API_SIM_VERIFYCHV_REQ, nSimID, [&](api_SimVerifyCHVReq_t& b) {
        b.CHVNumber = nCHVNumber;
        CopyPadded(b.CHVValue, pCHVValue);
    });
}

// The two codes are padded independently, so either may be null without affecting the other.
extern "C" UINT32 SimUnblockCHVReq(const UINT8* pUnblockCHVValue, const UINT8* pNewCHVValue, UINT8 nCHVNumber,
                                   CFW_SIM_ID nSimID)
{
    SetFunction(nSimID, CFW_SIM_FUN_UNBLOCK_CHV);
    return Send<api_SimUnblockCHVReq_t>(API_SIM_UNBLOCKCHV_REQ, nSimID, [&](api_SimUnblockCHVReq_t& b) {
        b.CHVNumber = nCHVNumber;
        CopyPadded(b.UnblockCHVValue, pUnblockCHVValue);
        CopyPadded(b.NewCHVValue, pNewCHVValue);
    });
}

extern "C" UINT32 SimRehabilitateReq(UINT8 nFile, CFW_SIM_ID nSimID)
{
    SetFunction(nSimID, CFW_SIM_FUN_REHABILITATE);
    return Send<api_SimRehabilitateReq_t>(API_SIM_REHABILITATE_REQ, nSimID,
                                          [&](api_SimRehabilitateReq_t& b) { b.File = nFile; });
}

// Sets no function, unlike the read and update builders: nFunID still names the last operation
// that did.
extern "C" UINT32 SimElemFileStatusReq(UINT8 nFile, CFW_SIM_ID nSimID)
{
    return Send<api_SimElemFileStatusReq_t>(API_SIM_ELEMFILESTATUS_REQ, nSimID,
                                            [&](api_SimElemFileStatusReq_t& b) { b.File = nFile; });
}

extern "C" UINT32 SimDedicFileStatusReq(UINT8 nFile, CFW_SIM_ID nSimID)
{
    return Send<api_SimDedicFileStatusReq_t>(API_SIM_DEDICFILESTATUS_REQ, nSimID,
                                             [&](api_SimDedicFileStatusReq_t& b) { b.File = nFile; });
}

extern "C" UINT32 SimSelectApplicationReq(const UINT8* AID, UINT8 AIDLength, UINT8 ChannelNum, CFW_SIM_ID nSimID)
{
    // sizeof takes the size of the AID array without creating a body, so the limit follows the
    // message definition.
    if (AIDLength > sizeof api_SimSelectApplicationReq_t{}.AID || (AID == nullptr && AIDLength != 0)) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    return Send<api_SimSelectApplicationReq_t>(API_SIM_SELECTAPPLICATION_REQ, nSimID,
                                               [&](api_SimSelectApplicationReq_t& b) {
                                                   if (AIDLength != 0) { std::memcpy(b.AID, AID, AIDLength); }
                                                   b.AIDLength = AIDLength;
                                                   b.ChannelNum = ChannelNum;
                                               });
}

extern "C" UINT32 SimSetUsimPbk(const UINT8* Data, UINT8 DataLength, UINT8 RecordNum, UINT8 flag, CFW_SIM_ID nSimID)
{
    if (Data == nullptr && DataLength != 0) { return ERR_CFW_INVALID_PARAMETER; }
    return Send<api_SimSetUsimPbkReq_t>(API_SIM_SETUSIMPBK_REQ, nSimID, [&](api_SimSetUsimPbkReq_t& b) {
        b.DataLength = DataLength;
        b.RecordNum = RecordNum;
        b.flag = flag;
        if (DataLength != 0) { std::memcpy(b.Data, Data, DataLength); }
    });
}

extern "C" UINT32 SimTerminalProfileReq(const UINT8* pData, UINT16 nLen, CFW_SIM_ID nSimID)
{
    return SendData(API_SIM_TERMINALPROFILE_REQ, pData, nLen, nSimID, &api_SimTerminalProfileReq_t::ProfileData);
}

extern "C" UINT32 SimTerminalResponseReq(const UINT8* pData, UINT16 nLen, CFW_SIM_ID nSimID)
{
    return SendData(API_SIM_TERMINALRESPONSE_REQ, pData, nLen, nSimID, &api_SimTerminalResponseReq_t::TerminalRespData);
}

extern "C" UINT32 SimTerminalEnvelopeReq(const UINT8* pData, UINT16 nLen, CFW_SIM_ID nSimID)
{
    return SendData(API_SIM_TERMINALENVELOPE_REQ, pData, nLen, nSimID, &api_SimTerminalEnvelopeReq_t::EnvelopeData);
}

extern "C" UINT32 SimToolkitActivateReq(BOOL bActivate, CFW_SIM_ID nSimID)
{
    // Any nonzero BOOL is sent as exactly 1.
    return Send<api_SimToolkitActivateReq_t>(API_SIM_STKACTIVATE_REQ, nSimID,
                                             [&](api_SimToolkitActivateReq_t& b) { b.Activate = bActivate ? 1 : 0; });
}

extern "C" UINT32 SimPollReq(UINT32 nDuration, CFW_SIM_ID nSimID)
{
    return Send<api_SimPollReq_t>(API_SIM_POLL_REQ, nSimID, [&](api_SimPollReq_t& b) { b.Duration = nDuration; });
}

// The open's body as the stack interface task takes it: 142 octets, the last one unused.
struct SimOpenBody : api_SimOpenInd_t {
    u8 spare;
};
// Stops the build if a change to api_SimOpenInd_t alters the size of the body.
static_assert(sizeof(SimOpenBody) == 142);

extern "C" UINT32 SimOpenInd(CFW_SIM_ID nSimID)
{
    return Send<SimOpenBody>(API_SIM_OPEN_IND, nSimID, [&](SimOpenBody& b) {
        CFW_StoredPlmnList list{};
        static_assert(sizeof list == sizeof b.StoreList[0]);
        // The stored lists of all SIMs go into the body, whichever card is being opened; only
        // SimStatus depends on nSimID.
        for (UINT8 sim = 0; sim < CFW_SIM_COUNT; ++sim) {
            // Cleared on each pass because the getter's result is ignored: if it writes nothing,
            // this SIM gets an empty list, not the previous one's.
            list = CFW_StoredPlmnList{};
            (void)CFW_CfgGetStoredPlmnList(&list, sim);
            std::memcpy(&b.StoreList[sim], &list, sizeof list);
        }
        b.SimStatus = static_cast<u8>(CFW_GetSimType(nSimID));
    });
}
