// PIN and PUK entry (CFW_SimEnterAuthenticationEX): the card's PIN state read first, the code
// chosen from it unless the caller named one, VERIFY CHV or UNBLOCK CHV sent, the PIN record
// updated from the answer. It runs in the SIM service's special slot, beside the start-up.
#include "cfw_events.h"
#include "cfw_notify.h"
#include "sim_core_internal.h"
#include "sim_pin_keep.h"

using namespace cfw_sim;

namespace {

constexpr UINT8 kCodeOctets = 8;
constexpr UINT8 kMinPinDigits = 4;
// Padding octet; since codes hold only the characters 0 to 9, it cannot occur inside one and also
// marks where a code ends.
constexpr UINT8 kNone = 0xFF;
constexpr UINT8 kZeros[kCodeOctets] = {};
constexpr UINT8 kTelecomDf = 1;
constexpr UINT8 kQueryPin1 = 0, kQueryPin2 = 3;

struct CFW_ENTERAUTH {
    UINT8 pPinPwd[kCodeOctets];   // PIN, or PUK when a new PIN is given; 0xFF padded
    UINT8 pNewPwd[kCodeOctets];   // new PIN, 0xFF padded; first octet 0xFF: none
    UINT8 nOption;                // 0 from the card's state, 1 PIN1/PUK1, 2 PIN2/PUK2
    UINT8 nSm_EntAuth_prevStatus;
    UINT8 nSm_EntAuth_currStatus;
};
enum : UINT8 { kStart = 1, kPinState = 4, kUnblock = 5, kVerify = 6, kUsimCounters = 8 };

struct KeptPin {
    UINT8 digits[kCodeOctets];
    UINT8 len;
};
// Static storage starts zeroed, and a length of 0 means no PIN is kept for that card.
KeptPin g_kept[CFW_SIM_COUNT];

bool Digits(const UINT8* p, UINT8 n)
{
    for (UINT8 i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') { return false; }
    }
    return true;
}

// The digits 1234 become 31 32 33 34 FF FF FF FF. The caller must have limited n to 8; from may be
// null when n is 0, which is how a missing new PIN becomes all padding.
void Pad(UINT8 (&to)[kCodeOctets], const UINT8* from, UINT8 n)
{
    std::memset(to, kNone, sizeof to);
    if (n != 0) { std::memcpy(to, from, n); }
}

UINT8 PaddedLength(const UINT8 (&code)[kCodeOctets])
{
    UINT8 n = 0;
    // An eight-digit code has no padding, so the size test has to stop the loop.
    while (n < kCodeOctets && code[n] != kNone) { ++n; }
    return n;
}

struct Step {
    HAO hAo;
    CFW_ENTERAUTH& ctx;
    CFW_SIM_ID sim;
};

void Go(Step& s, UINT8 state) { Advance(s.ctx.nSm_EntAuth_prevStatus, s.ctx.nSm_EntAuth_currStatus, state); }

// Posts the result before ending the procedure, because the transaction number is taken from its
// handle.
void Finish(Step& s, UINT32 p1, UINT8 type)
{
    (void)CFW_PostNotifyEvent(EV_CFW_SIM_ENTER_AUTH_RSP, p1, 0, TransOf(s.hAo, s.sim), type);
    EndProcedure(s.hAo);
}

// An extra copy for the shell with type 2, beside the answer to the caller.
void ToShell(Step& s)
{
    (void)CFW_PostNotifyEvent(EV_CFW_SIM_ENTER_AUTH_RSP, 0, 0, CFW_SIM_SHELL_TRANS(s.sim), 2);
}

void Sent(Step& s, UINT32 r, UINT8 next)
{
    // A request that was not sent has no answer to wait for, so the caller gets the error at once
    // and the state is not advanced.
    if (r != ERR_SUCCESS) {
        Finish(s, r, 0xF0);
        return;
    }
    Go(s, next);
}

void Unblock(Step& s)
{
    Sent(s, SimUnblockCHVReq(s.ctx.pPinPwd, s.ctx.pNewPwd, s.ctx.nOption, s.sim), kUnblock);
}

void Verify(Step& s) { Sent(s, SimVerifyCHVReq(s.ctx.pPinPwd, s.ctx.nOption, s.sim), kVerify); }

// Settles which command to send. A named option decides by itself, with UNBLOCK if a new PIN was
// given and VERIFY if not; option 0 follows the state in the PIN record.
void Choose(Step& s)
{
    if (s.ctx.nOption == 1 || s.ctx.nOption == 2) {
        if (s.ctx.pNewPwd[0] != kNone) {
            Unblock(s);
        } else {
            Verify(s);
        }
        return;
    }
    const UINT16 state = CFW_SimChv(s.sim)->nCHVAuthen;
    switch (state) {
    case CFW_SIM_AUTH_PIN1BLOCK:
    case CFW_SIM_AUTH_PIN2BLOCK:
        // A blocked code cannot be entered any more, so nothing is sent to the card and the state
        // itself is the answer.
        Finish(s, state, 0);
        return;
    case CFW_SIM_AUTH_PUK1REQ:
    case CFW_SIM_AUTH_PUK2REQ:
        // Written back because the request and the later handling of its answer both use nOption
        // to pick the PIN record.
        s.ctx.nOption = state == CFW_SIM_AUTH_PUK1REQ ? 1 : 2;
        Unblock(s);
        return;
    case CFW_SIM_AUTH_PIN1REQ:
    case CFW_SIM_AUTH_PIN2REQ:
        s.ctx.nOption = state == CFW_SIM_AUTH_PIN1REQ ? 1 : 2;
        Verify(s);
        return;
    default:
        // The remaining states, such as PIN1 disabled, have no code to enter.
        Finish(s, state, 0xF0);
        return;
    }
}

bool CounterWord(UINT8 sw1) { return sw1 == 0x63 || sw1 == 0x69; }

// The code was accepted: the record shows it verified, and a PIN1 is kept for a recovery.
void Accepted(Step& s, bool unblock)
{
    SIM_CHV_PARAM& chv = *CFW_SimChv(s.sim);
    const bool usim = CFW_GetSimType(s.sim);
    if (s.ctx.nOption == 1) {
        // Only a USIM's counters are set back here; a SIM's are read from the card again at the
        // start of the next entry.
        if (usim) {
            chv.nPin1Remain = chv.nPin1Max;
            if (unblock) { chv.nPuk1Remain = chv.nPuk1Max; }
        }
        chv.nCHVAuthen = CFW_SIM_AUTH_PIN1READY;
        chv.nPin1Status = CFW_SIM_PIN_VERIFIED;
        // After an UNBLOCK the new PIN is the valid one, and pPinPwd holds the PUK. The reference
        // points into the context, so the PIN is kept before the procedure ends.
        const UINT8(&pin)[kCodeOctets] = unblock ? s.ctx.pNewPwd : s.ctx.pPinPwd;
        CFW_SimKeepPin(s.sim, pin, PaddedLength(pin));
        SIM_MISC_PARAM& misc = *CFW_SimMisc(s.sim);
        // Read before the flag is cleared on the next line. The shell is told after an unblock or
        // during the start; a later plain verification concerns only the caller.
        const bool toShell = unblock || misc.bStartPeriod;
        misc.bStartPeriod = FALSE;
        (void)CFW_PostNotifyEvent(EV_CFW_SIM_ENTER_AUTH_RSP, 0, 0, TransOf(s.hAo, s.sim), 0);
        if (toShell) { ToShell(s); }
        EndProcedure(s.hAo);
        return;
    }
    if (usim) {
        chv.nPin2Remain = chv.nPin2Max;
        if (unblock) { chv.nPuk2Remain = chv.nPuk2Max; }
    }
    // With PIN2 accepted the request for it is over; left set, the next derivation would ask for
    // PIN2 again.
    chv.bCHV2VerifyReq = 0;
    chv.nPin2Status = CFW_SIM_PIN_VERIFIED;
    Finish(s, 0, 0);
}

void OnAnswer(Step& s, const api_SimVerifyCHVCnf_t& cnf, bool unblock)
{
    SIM_CHV_PARAM& chv = *CFW_SimChv(s.sim);
    // A refused code on a USIM brings its new counter along: 63 C2 after a VERIFY of PIN1 records
    // 2 attempts and reports code 62. Words with no counter, such as 69 82, leave the record as it
    // is and are only translated.
    if (CounterWord(cnf.Sw1)) {
        auto* answer = const_cast<api_SimVerifyCHVCnf_t*>(&cnf);
        if (unblock) {
            (void)CFW_USimParsePukStatus(answer, &chv, s.ctx.nOption, s.sim);
        } else {
            (void)CFW_USimParsePinStatus(answer, &chv, s.ctx.nOption, s.sim);
        }
        Finish(s, Sim_ParseSW1SW2(cnf.Sw1, cnf.Sw2, s.sim), 0xF0);
        return;
    }
    if (CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)) {
        Accepted(s, unblock);
        return;
    }
    Finish(s, Sim_ParseSW1SW2(cnf.Sw1, cnf.Sw2, s.sim), 0xF0);
}

// Runs in two rounds: the first reads the card's PIN state without using an attempt, then Choose
// sends the real code and OnAnswer handles the reply.
UINT32 EnterAuthProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<CFW_ENTERAUTH*>(CFW_GetAoUserData(hAo));
    Step s{hAo, *ctx, CFW_GetSimCardID(hAo)};
    if (pEvent == CFW_AO_START) {
        Claim(hAo);
        // A USIM is asked for its counters by a VERIFY query, a SIM through the status of a
        // directory.
        if (CFW_GetSimType(s.sim)) {
            Sent(s, SimVerifyCHVReq(kZeros, ctx->nOption == 2 ? kQueryPin2 : kQueryPin1, s.sim), kUsimCounters);
        } else {
            Sent(s, SimDedicFileStatusReq(kTelecomDf, s.sim), kPinState);
        }
        return ERR_SUCCESS;
    }
    const UINT8 state = ctx->nSm_EntAuth_currStatus;
    // The counter query and the real VERIFY share one answer event, so only the state tells them
    // apart.
    const UINT32 awaited = state == kPinState ? API_SIM_DEDICFILESTATUS_CNF
                           : state == kUnblock ? API_SIM_UNBLOCKCHV_CNF
                                               : API_SIM_VERIFYCHV_CNF;
    if (pEvent->nEventId != awaited) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    Claim(hAo);
    switch (state) {
    case kPinState: {
        const auto* cnf = Body<api_SimDedicFileStatusCnf_t>(pEvent);
        if (!CFW_SimGoodSW(cnf->Sw1, cnf->Sw2)) {
            Finish(s, Sim_ParseSW1SW2(cnf->Sw1, cnf->Sw2, s.sim), 0xF0);
            return ERR_SUCCESS;
        }
        (void)SimParseDedicatedStatus(cnf->Data, s.sim);
        Choose(s);
        break;
    }
    case kUsimCounters: {
        const auto* cnf = Body<api_SimVerifyCHVCnf_t>(pEvent);
        if (!CounterWord(cnf->Sw1)) {
            Finish(s, Sim_ParseSW1SW2(cnf->Sw1, cnf->Sw2, s.sim), 0xF0);
            return ERR_SUCCESS;
        }
        (void)CFW_USimParsePinStatus(const_cast<api_SimVerifyCHVCnf_t*>(cnf), CFW_SimChv(s.sim), ctx->nOption, s.sim);
        Choose(s);
        break;
    }
    default:
        // An UNBLOCK answer is read through the VERIFY type too, as only its two status octets are
        // needed.
        OnAnswer(s, *Body<api_SimVerifyCHVCnf_t>(pEvent), state == kUnblock);
        break;
    }
    return ERR_SUCCESS;
}

}  // namespace

// Returns once the procedure is started; the card's verdict comes as EV_CFW_SIM_ENTER_AUTH_RSP.
// pPin is the PIN, or the PUK when pNewPin gives a new PIN, and both are copied into the context,
// so the caller's buffers are not needed afterwards.
extern "C" UINT32 CFW_SimEnterAuthenticationEX(UINT8* pPin, UINT8 nPinSize, UINT8* pNewPin, UINT8 nNewPinSize, UINT8 nOption,
                                               UINT16 nUTI, CFW_SIM_ID nSimID)
{
    const UINT32 simCheck = CFW_CheckSimId(nSimID);
    if (simCheck != ERR_SUCCESS) { return simCheck; }
    // A missing new PIN counts as length 0 whatever size came with it, which keeps Digits and Pad
    // from reading through a null pointer.
    if (pNewPin == nullptr) { nNewPinSize = 0; }
    // Codes are 4 to 8 digits; a shorter one would only cost the card an attempt. Checked before
    // anything is allocated, so a refusal leaves nothing behind.
    const bool pinOk = pPin != nullptr && nPinSize >= kMinPinDigits && nPinSize <= kCodeOctets && Digits(pPin, nPinSize);
    const bool newOk = nNewPinSize == 0 || (nNewPinSize >= kMinPinDigits && nNewPinSize <= kCodeOctets && Digits(pNewPin, nNewPinSize));
    if (!pinOk || !newOk || nOption > 2) { return ERR_CFW_INVALID_PARAMETER; }
    auto* ctx = NewContext<CFW_ENTERAUTH>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    Pad(ctx->pPinPwd, pPin, nPinSize);
    Pad(ctx->pNewPwd, pNewPin, nNewPinSize);
    ctx->nOption = nOption;
    ctx->nSm_EntAuth_currStatus = kStart;
    return StartProcedure(EnterAuthProc, ctx, nUTI, nSimID, true);
}

// Replaces the PIN kept for this card; invalid arguments leave the earlier one in place.
void CFW_SimKeepPin(CFW_SIM_ID sim, const UINT8* digits, UINT8 len)
{
    if (sim >= CFW_SIM_COUNT || digits == nullptr || len > kCodeOctets) { return; }
    Pad(g_kept[sim].digits, digits, len);
    g_kept[sim].len = len;
}

void CFW_SimForgetKeptPin(CFW_SIM_ID sim)
{
    if (sim < CFW_SIM_COUNT) { g_kept[sim] = KeptPin{}; }
}

// True means only that the entry was started, not that the card took the PIN. Option 1 without a
// new PIN makes Choose send a VERIFY of PIN1, and the shell's UTI directs the answer there. An
// empty record has length 0 and fails the minimum of 4.
bool CFW_SimReenterKeptPin(CFW_SIM_ID sim)
{
    if (sim >= CFW_SIM_COUNT || g_kept[sim].len < kMinPinDigits) { return false; }
    const UINT32 r = CFW_SimEnterAuthenticationEX(g_kept[sim].digits, g_kept[sim].len, nullptr, 0, 1, CFW_SHELL_UTI, sim);
    if (r != ERR_SUCCESS) { sxs_fprintf(kErrorTrace, "CFW SIM %u: the kept PIN could not be entered, 0x%x", sim, r); }
    return r == ERR_SUCCESS;
}
