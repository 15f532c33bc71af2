// A USIM's PIN and PUK counters: carried in the status words of VERIFY and UNBLOCK answers
// (0x63 0xCx, x attempts left; 0x63 0xC0 and 0x69 0x83 none), turned into the PIN record and
// its authentication state.
#include <optional>

#include "sim_core_internal.h"

namespace {

// Usual attempt counts, used as the starting maximum until the card shows a higher one.
constexpr UINT8 kPinMax = 3, kPukMax = 10;
// Highest SW2 accepted as a counter: up to 15 attempts for a PIN, up to 10 for a PUK.
constexpr UINT8 kPinCounterTop = 0xCF, kPukCounterTop = 0xCA;

// The attempts a counter word gives, for counters up to `top`.
std::optional<UINT8> Counter(const api_SimVerifyCHVCnf_t* cnf, UINT8 top)
{
    // An empty result means the answer carried no counter, which callers must keep apart from 0,
    // no attempts left. 63 C2 gives 2, 69 83 gives 0, and 63 CB is a counter for a PIN but not for
    // a PUK.
    if (cnf == nullptr) { return std::nullopt; }
    if ((cnf->Sw1 == 0x63 && cnf->Sw2 == 0xC0) || (cnf->Sw1 == 0x69 && cnf->Sw2 == 0x83)) { return 0; }
    if ((cnf->Sw1 == 0x63 || cnf->Sw1 == 0x69) && cnf->Sw2 >= 0xC1 && cnf->Sw2 <= top) {
        return static_cast<UINT8>(cnf->Sw2 & 0x0F);
    }
    return std::nullopt;
}

// The maximum grows with the card: with 3 recorded and 5 reported it becomes 5, so a later
// accepted code restores 5 attempts.
void Take(UINT8& remain, UINT8& max, UINT8 x)
{
    remain = x;
    if (x > max) { max = x; }
}

bool Usable(const CFW_UsimPinStatus& pin) { return pin.enabled && pin.used; }

// A PIN object in use makes an unknown PIN enabled; one not in use makes the PIN disabled.
void FromObject(const CFW_UsimPinStatus& pin, SIM_CHV_PARAM& chv, bool first)
{
    const UINT16 status = first ? chv.nPin1Status : chv.nPin2Status;
    UINT16 next = status;
    if (Usable(pin)) {
        // A verified PIN is left alone, so reading the counters again does not ask for it a second
        // time.
        if (status == CFW_SIM_PIN_NOT_INITIALISED || status == CFW_SIM_PIN_UNKNOWN) { next = CFW_SIM_PIN_ENABLED; }
    } else {
        next = CFW_SIM_PIN_DISABLED;
        // Provisional, and also written for PIN2; CFW_USimInitPinStatus derives the state afresh
        // afterwards.
        chv.nCHVAuthen = CFW_SIM_AUTH_PIN1DISABLE;
    }
    if (first) {
        chv.nPin1Status = next;
    } else {
        chv.nPin2Status = next;
    }
}

void DerivePin1(SIM_CHV_PARAM& chv) { chv.nCHVAuthen = CFW_SimAuthenFromPin1(&chv); }

// Overrides the PIN1 state only if PIN2 is wanted and PIN1 is verified or disabled. A PIN1 that is
// not initialised does not count here, although it does in SimParseDedicatedStatus.
void DerivePin2(SIM_CHV_PARAM& chv)
{
    const bool settled = chv.nPin1Status == CFW_SIM_PIN_VERIFIED || chv.nPin1Status == CFW_SIM_PIN_DISABLED;
    if (!settled || !chv.bCHV2VerifyReq) { return; }
    chv.nCHVAuthen = chv.nPuk2Remain == 0   ? CFW_SIM_AUTH_PIN2BLOCK
                     : chv.nPin2Remain == 0 ? CFW_SIM_AUTH_PUK2REQ
                                            : CFW_SIM_AUTH_PIN2REQ;
}

}  // namespace

// Takes the answer to the PIN1 query, the first of the sequence. The other three counters are
// assumed full until their own answers come: with 2 attempts on PIN1 the result is 0xA3A2. An
// answer without a counter returns 0 and changes nothing.
extern "C" UINT32 CFW_USimInitPinStatus(api_SimVerifyCHVCnf_t* cnf, SIM_CHV_PARAM* chv, CFW_UsimPin* UsimPin, CFW_SIM_ID nSimID)
{
    const std::optional<UINT8> x = Counter(cnf, kPinCounterTop);
    if (!x || chv == nullptr || UsimPin == nullptr) { return 0; }
    chv->nPin1Max = kPinMax;
    chv->nPuk1Max = kPukMax;
    chv->nPin2Max = kPinMax;
    chv->nPuk2Max = kPukMax;
    // Comes after the maxima are set, so that a card allowing more than 3 attempts can raise
    // PIN1's.
    Take(chv->nPin1Remain, chv->nPin1Max, *x);
    chv->nPuk1Remain = kPukMax;
    chv->nPin2Remain = kPinMax;
    chv->nPuk2Remain = kPukMax;
    FromObject(UsimPin->usimSpecificData.pinStatus, *chv, true);
    FromObject(UsimPin->usimSpecificData.pin2Status, *chv, false);
    chv->nPuk1Status = chv->nPuk2Status = CFW_SIM_PUK_INITIALISED;
    // PIN1 first, then PIN2, since DerivePin2 may replace what DerivePin1 stored.
    DerivePin1(*chv);
    DerivePin2(*chv);
    return CFW_SimRemainWord(chv);
}

// Updates only the counter that PinFlag names, then derives the state again. A return of 0 means a
// refused call, but it is also the word of four spent counters.
extern "C" UINT32 CFW_USimParsePinStatus(api_SimVerifyCHVCnf_t* cnf, SIM_CHV_PARAM* chv, UINT8 PinFlag, CFW_SIM_ID nSimID)
{
    const std::optional<UINT8> x = Counter(cnf, kPinCounterTop);
    if (!x || chv == nullptr || (PinFlag != 1 && PinFlag != 2)) { return 0; }
    if (PinFlag == 1) {
        Take(chv->nPin1Remain, chv->nPin1Max, *x);
    } else {
        Take(chv->nPin2Remain, chv->nPin2Max, *x);
    }
    DerivePin1(*chv);
    DerivePin2(*chv);
    return CFW_SimRemainWord(chv);
}

// The PUK counterpart of CFW_USimParsePinStatus. It derives only the state of the PIN that PukFlag
// names, so an answer about PUK2 cannot change a state that still concerns PIN1.
extern "C" UINT32 CFW_USimParsePukStatus(api_SimVerifyCHVCnf_t* cnf, SIM_CHV_PARAM* chv, UINT8 PukFlag, CFW_SIM_ID nSimID)
{
    const std::optional<UINT8> x = Counter(cnf, kPukCounterTop);
    if (!x || chv == nullptr || (PukFlag != 1 && PukFlag != 2)) { return 0; }
    if (PukFlag == 1) {
        Take(chv->nPuk1Remain, chv->nPuk1Max, *x);
    } else {
        Take(chv->nPuk2Remain, chv->nPuk2Max, *x);
    }
    if (chv->nPuk1Status == CFW_SIM_PUK_UNKNOWN) { chv->nPuk1Status = CFW_SIM_PUK_INITIALISED; }
    if (chv->nPuk2Status == CFW_SIM_PUK_UNKNOWN) { chv->nPuk2Status = CFW_SIM_PUK_INITIALISED; }
    if (PukFlag == 1) {
        DerivePin1(*chv);
    } else {
        DerivePin2(*chv);
    }
    return CFW_SimRemainWord(chv);
}
