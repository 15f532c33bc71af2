// Two card patches: EF SMS record 1 rewritten with its own content (start-up), and a location
// file cleared to "not updated" with its TMSI and location area erased (network service).
#include <cstring>

#include "sms_sim_internal.h"

using namespace cfw_sms_sim;
using cfw_sim::Body;
using cfw_sim::Claim;
using cfw_sim::Decline;

namespace {

constexpr UINT8 kLociSize = 11;
constexpr UINT8 kLociStatus = 10;     // location update status
// Octets 0 to 8 are erased, octet 9 goes back as read and octet 10 takes the new status.
constexpr UINT8 kLociKept = 9;        // octets before it are the TMSI and the location area
constexpr UINT8 kNotUpdated = 1;

// Shared by both patches. The SMS patch fills in the file and the record itself when it starts;
// the location patch gets its file from the caller and leaves nIndex unused.
struct PatchContext {
    Steps steps;
    UINT8 nCurrentFile;
    UINT8 nIndex;
};

// Goes from reading record 1 to updating it with the same octets, then to the event. A bad status
// word at either step ends the procedure, so nothing is written unless the read succeeded.
UINT32 CFW_SimPatchProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<PatchContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    constexpr UINT32 kEvent = EV_CFW_SIM_PATCH_RSP;
    if (pEvent == CFW_AO_START) {
        ctx->nCurrentFile = SmsFile(sim);
        ctx->nIndex = 1;
        if (Ask(hAo, sim, kEvent, ctx->steps, kReading,
                SimReadRecordReq(ctx->nCurrentFile, ctx->nIndex, kAbsolute, SMS_SIM_RECORD_SIZE, sim))) {
            Claim(hAo);
        }
        return ERR_SUCCESS;
    }
    const auto* cnf = TakeAnswer<api_SimFileCnf_t>(hAo, pEvent, ctx->steps.curr);
    if (cnf == nullptr) { return ERR_SUCCESS; }
    if (!CFW_SimGoodSW(cnf->Sw1, cnf->Sw2)) {
        Fail(hAo, sim, kEvent, Sim_ParseSW1SW2(cnf->Sw1, cnf->Sw2, sim));
    } else if (ctx->steps.curr == kReading) {
        (void)Ask(hAo, sim, kEvent, ctx->steps, kUpdating,
                  SimUpdateRecordReq(ctx->nCurrentFile, ctx->nIndex, kAbsolute, SMS_SIM_RECORD_SIZE, cnf->Data, sim));
    } else {
        Finish(hAo, sim, kEvent, 0, 0);
    }
    return ERR_SUCCESS;
}

// The same two steps as CFW_SimPatchProc, on a transparent file: it is read first because one
// octet of the old content has to survive the update.
UINT32 CFW_SimPatchEXProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<PatchContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    constexpr UINT32 kEvent = EV_CFW_SIM_PATCHEX_RSP;
    if (pEvent == CFW_AO_START) {
        if (Ask(hAo, sim, kEvent, ctx->steps, kReadingBinary, SimReadBinaryReq(ctx->nCurrentFile, 0, kLociSize, sim))) {
            Claim(hAo);
        }
        return ERR_SUCCESS;
    }
    const auto* cnf = TakeAnswer<api_SimFileCnf_t>(hAo, pEvent, ctx->steps.curr);
    if (cnf == nullptr) { return ERR_SUCCESS; }
    if (!CFW_SimGoodSW(cnf->Sw1, cnf->Sw2)) {
        Fail(hAo, sim, kEvent, Sim_ParseSW1SW2(cnf->Sw1, cnf->Sw2, sim));
    } else if (ctx->steps.curr == kReadingBinary) {
        UINT8 loci[kLociSize];
        std::memcpy(loci, cnf->Data, sizeof loci);
        // The fill covers the first nine octets only; the status is set separately, as 0xFF there
        // would not mean "not updated".
        std::memset(loci, 0xFF, kLociKept);
        loci[kLociStatus] = kNotUpdated;
        (void)Ask(hAo, sim, kEvent, ctx->steps, kUpdatingBinary,
                  SimUpdateBinaryReq(ctx->nCurrentFile, 0, kLociSize, loci, sim));
    } else {
        // Only the answer to the update gets here, since Awaited has turned away everything the
        // current state does not wait for.
        Finish(hAo, sim, kEvent, 0, 0);
    }
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SimPatch(UINT16 nUTI, CFW_SIM_ID nSimID)
{
    auto* ctx = cfw_sim::NewContext<PatchContext>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *ctx = PatchContext{};
    return Start(CFW_SimPatchProc, ctx, nUTI, nSimID);
}

extern "C" UINT32 CFW_SimPatchEX(UINT16 nFileID, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    // The context keeps the file identifier in a UINT8. Without this check 0x16F would be cut to
    // 0x6F and another file would be patched.
    if (nFileID > 0xFF) { return SMS_SIM_ERR_ARGUMENT; }
    auto* ctx = cfw_sim::NewContext<PatchContext>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *ctx = PatchContext{};
    ctx->nCurrentFile = static_cast<UINT8>(nFileID);
    return Start(CFW_SimPatchEXProc, ctx, nUTI, nSimID);
}
