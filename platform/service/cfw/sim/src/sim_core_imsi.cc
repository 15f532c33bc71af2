// The IMSI read (CFW_SimGetProviderId): EF IMSI read from the card, compared once per power-on
// with the one the NV record keeps, and reported as ASCII digits.
#include "cfw_events.h"
#include "cfw_notify.h"
#include "sim_core_internal.h"

using namespace cfw_sim;

namespace {

constexpr UINT8 kImsiFileBytes = 9;
constexpr UINT8 kImsiNvBytes = 10;   // the file's 9 octets and the changed-card mark
constexpr UINT8 kChangedMark = 9;
constexpr UINT8 kDigitsBuffer = 16;

struct ProviderIdContext {
    UINT8 nState[3];   // previous, current, next
};
enum : UINT8 { kStart = 0, kReading = 1 };

// The digits of an IMSI file: the first from the high nibble of octet 1, then two per octet,
// low nibble first; 2L - 1 digits and a NUL in `out` (room for 2L octets).
UINT8 ImsiToAscii(const UINT8* file, UINT8* out)
{
    const UINT8 l = file[0];
    UINT8 n = 0;
    out[n++] = static_cast<UINT8>((file[1] >> 4) | 0x30);
    for (UINT8 i = 2; i <= l; ++i) {
        out[n++] = static_cast<UINT8>((file[i] & 0x0F) | 0x30);
        out[n++] = static_cast<UINT8>((file[i] >> 4) | 0x30);
    }
    out[n] = 0;
    return n;
}

// Compares the IMSI read with the stored one (the first time after power-on) and stores it, the
// last octet marking a card other than the last one.
UINT32 CompareWithStored(const UINT8* file, CFW_SIM_ID sim)
{
    UINT8 stored[kImsiNvBytes] = {};
    if (CFW_CfgGetIMSI(stored, sim) != ERR_SUCCESS) { return ERR_CME_SIM_IMSI_FAILURE; }
    UINT8 now[kImsiNvBytes] = {};
    std::memcpy(now, file, kImsiFileBytes);
    const bool changed = std::memcmp(stored, now, kImsiFileBytes) != 0;
    if (changed) { sxs_fprintf(kTrace, "CFW SIM %u: the IMSI differs from the stored one", sim); }
    now[kChangedMark] = changed ? 1 : 0;
    if (CFW_CfgSetIMSI(now, sim) != ERR_SUCCESS) { return ERR_CME_SIM_IMSI_FAILURE; }
    g_GETIMSI[sim] = TRUE;
    return ERR_SUCCESS;
}

void Finish(HAO hAo, CFW_SIM_ID sim, UINT32 p1, UINT32 p2, UINT8 type)
{
    (void)CFW_PostNotifyEvent(EV_CFW_SIM_GET_PROVIDER_ID_RSP, p1, p2, TransOf(hAo, sim), type);
    EndProcedure(hAo);
}

UINT32 ProviderIdProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<ProviderIdContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    if (pEvent == CFW_AO_START) {
        const UINT8 file = CFW_GetSimType(sim) ? API_USIM_EF_IMSI : API_SIM_EF_IMSI;
        const UINT32 r = SimReadBinaryReq(file, 0, kImsiFileBytes, sim);
        if (r != ERR_SUCCESS) {
            Finish(hAo, sim, r, 0, 0xF0);
            return ERR_SUCCESS;
        }
        ctx->nState[1] = kReading;
        Claim(hAo);
        return ERR_SUCCESS;
    }
    if (pEvent == nullptr || pEvent->nEventId != API_SIM_READBINARY_CNF || ctx->nState[1] != kReading) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    Claim(hAo);
    const auto* cnf = Body<api_SimReadBinaryCnf_t>(pEvent);
    if (!CFW_SimGoodSW(cnf->Sw1, cnf->Sw2)) {
        Finish(hAo, sim, Sim_ParseSW1SW2(cnf->Sw1, cnf->Sw2, sim), 0, 0xF0);
        return ERR_SUCCESS;
    }
    const UINT8 l = cnf->Data[0];
    // The length counts the octets after it, which the 9 octets read hold at most 8 of.
    if (l < 1 || l > kImsiFileBytes - 1) {
        Finish(hAo, sim, ERR_CME_SIM_IMSI_FAILURE, 0, 0xF0);
        return ERR_SUCCESS;
    }
    if (!g_GETIMSI[sim]) {
        const UINT32 r = CompareWithStored(cnf->Data, sim);
        if (r != ERR_SUCCESS) {
            Finish(hAo, sim, r, 0, 0xF0);
            return ERR_SUCCESS;
        }
    }
    // 2L - 1 digits and the NUL: at most 16 octets.
    auto* digits = static_cast<UINT8*>(CSW_Malloc(kDigitsBuffer));
    if (digits == nullptr) {
        Finish(hAo, sim, ERR_CFW_NOT_ENOUGH_MEMORY, 0, 0xF0);
        return ERR_SUCCESS;
    }
    const UINT8 n = ImsiToAscii(cnf->Data, digits);
    Finish(hAo, sim, static_cast<UINT32>(reinterpret_cast<uintptr_t>(digits)), n, 0);
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SimGetProviderId(UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    auto* ctx = NewContext<ProviderIdContext>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    return StartProcedure(ProviderIdProc, ctx, nUTI, nSimID, false);
}
