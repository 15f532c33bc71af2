// The preferred operator list (CFW_SimGetPrefOperatorList): EF PLMNsel of a SIM or EF PLMNwAcT
// of a USIM read whole, in pieces of at most 250 octets, and reported as six digits an entry.
#include <algorithm>

#include "cfw_events.h"
#include "cfw_nw.h"
#include "cfw_notify.h"
#include "sim_core_internal.h"

using namespace cfw_sim;

namespace {

constexpr UINT16 kPiece = 250;
constexpr UINT8 kPlmnOctets = 3;
constexpr UINT8 kPlmnActOctets = 5;   // a USIM entry: the PLMN and its access technologies
constexpr UINT8 kDigitsPerEntry = 6;

struct PrefListContext {
    UINT16 nSize;       // the file's size
    UINT16 nRead;       // octets read so far
    UINT16 nTotalTimes; // pieces to read
    UINT16 nReadTimes;  // pieces read
    UINT8* pData;       // the file as read
    UINT8 nState;
};
enum : UINT8 { kStart = 0, kStatus = 1, kReading = 2 };

UINT8 EntryOctets(CFW_SIM_ID sim) { return CFW_GetSimType(sim) ? kPlmnActOctets : kPlmnOctets; }

// One 3-octet PLMN as six digits: MCC 1-3, MNC 1-3 (0xF for a two-digit MNC); an unused entry
// (first octet 0xFF) as six 0xFF.
void PlmnToDigits(const UINT8* plmn, UINT8* out)
{
    if (plmn[0] == 0xFF) {
        std::fill(out, out + kDigitsPerEntry, 0xFF);
        return;
    }
    (void)PlmnApi2Array(plmn, out);
}

void Finish(HAO hAo, CFW_SIM_ID sim, UINT32 p1, UINT32 p2, UINT8 type)
{
    auto* ctx = static_cast<PrefListContext*>(CFW_GetAoUserData(hAo));
    if (ctx != nullptr && ctx->pData != nullptr) {
        (void)CSW_Free(ctx->pData);
        ctx->pData = nullptr;
    }
    (void)CFW_PostNotifyEvent(EV_CFW_SIM_GET_PREF_OPERATOR_LIST_RSP, p1, p2, TransOf(hAo, sim), type);
    EndProcedure(hAo);
}

void Fail(HAO hAo, CFW_SIM_ID sim, UINT32 code) { Finish(hAo, sim, code, 0, 0xF0); }

UINT8 FileOf(CFW_SIM_ID sim) { return CFW_GetSimType(sim) ? API_USIM_EF_PLMNWACT : API_SIM_EF_PLMNSEL; }

// The next piece from where the last one ended; false when it could not be sent.
bool ReadNext(HAO hAo, PrefListContext& ctx, CFW_SIM_ID sim)
{
    const UINT16 len = std::min<UINT16>(kPiece, static_cast<UINT16>(ctx.nSize - ctx.nRead));
    const UINT32 r = SimReadBinaryReq(FileOf(sim), ctx.nRead, static_cast<UINT8>(len), sim);
    if (r != ERR_SUCCESS) {
        Fail(hAo, sim, r);
        return false;
    }
    ctx.nState = kReading;
    return true;
}

// Every whole entry read, as digits.
void Report(HAO hAo, PrefListContext& ctx, CFW_SIM_ID sim)
{
    const UINT8 entryOctets = EntryOctets(sim);
    const UINT32 count = ctx.nRead / entryOctets;
    UINT8* digits = nullptr;
    if (count != 0) {
        digits = static_cast<UINT8*>(CSW_Malloc(count * kDigitsPerEntry));
        if (digits == nullptr) {
            Fail(hAo, sim, ERR_CFW_NOT_ENOUGH_MEMORY);
            return;
        }
        for (UINT32 i = 0; i < count; ++i) { PlmnToDigits(ctx.pData + i * entryOctets, digits + i * kDigitsPerEntry); }
    }
    Finish(hAo, sim, static_cast<UINT32>(reinterpret_cast<uintptr_t>(digits)), count, 0);
}

void OnStatus(HAO hAo, PrefListContext& ctx, const api_SimElemFileStatusCnf_t& cnf, CFW_SIM_ID sim)
{
    if (!CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)) {
        Fail(hAo, sim, Sim_ParseSW1SW2(cnf.Sw1, cnf.Sw2, sim));
        return;
    }
    if (CFW_GetSimType(sim)) {
        CFW_UsimEfStatus status{};
        CFW_UsimDecodeEFFcp(cnf.Data, &status);
        ctx.nSize = static_cast<UINT16>(status.fileSize);
    } else {
        ctx.nSize = static_cast<UINT16>(cnf.Data[2] << 8 | cnf.Data[3]);
    }
    if (ctx.nSize == 0) {
        Finish(hAo, sim, 0, 0, 0);
        return;
    }
    ctx.pData = static_cast<UINT8*>(CSW_Malloc(ctx.nSize));
    if (ctx.pData == nullptr) {
        Fail(hAo, sim, ERR_CFW_NOT_ENOUGH_MEMORY);
        return;
    }
    ctx.nTotalTimes = static_cast<UINT8>((ctx.nSize + kPiece - 1) / kPiece);
    (void)ReadNext(hAo, ctx, sim);
}

void OnRead(HAO hAo, PrefListContext& ctx, const api_SimReadBinaryCnf_t& cnf, CFW_SIM_ID sim)
{
    if (!CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)) {
        Fail(hAo, sim, Sim_ParseSW1SW2(cnf.Sw1, cnf.Sw2, sim));
        return;
    }
    const UINT16 len = std::min<UINT16>(kPiece, static_cast<UINT16>(ctx.nSize - ctx.nRead));
    std::memcpy(ctx.pData + ctx.nRead, cnf.Data, len);
    ctx.nRead = static_cast<UINT16>(ctx.nRead + len);
    ++ctx.nReadTimes;
    if (ctx.nRead < ctx.nSize) {
        (void)ReadNext(hAo, ctx, sim);
        return;
    }
    Report(hAo, ctx, sim);
}

UINT32 PrefListProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<PrefListContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    if (pEvent == CFW_AO_START) {
        Claim(hAo);
        const UINT32 r = SimElemFileStatusReq(FileOf(sim), sim);
        if (r != ERR_SUCCESS) {
            Fail(hAo, sim, r);
            return ERR_SUCCESS;
        }
        ctx->nState = kStatus;
        return ERR_SUCCESS;
    }
    // Only its own answer moves the procedure; anything else is someone else's.
    const bool awaited = pEvent != nullptr && ((ctx->nState == kStatus && pEvent->nEventId == API_SIM_ELEMFILESTATUS_CNF) ||
                                               (ctx->nState == kReading && pEvent->nEventId == API_SIM_READBINARY_CNF));
    if (!awaited) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    Claim(hAo);
    if (ctx->nState == kStatus) {
        OnStatus(hAo, *ctx, *Body<api_SimElemFileStatusCnf_t>(pEvent), sim);
    } else {
        OnRead(hAo, *ctx, *Body<api_SimReadBinaryCnf_t>(pEvent), sim);
    }
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SimGetPrefOperatorList(UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    auto* ctx = NewContext<PrefListContext>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    return StartProcedure(PrefListProc, ctx, nUTI, nSimID, false);
}
