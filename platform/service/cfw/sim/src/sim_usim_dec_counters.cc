// A USIM's PIN and PUK attempt counters, which it reports in the status words of VERIFY and
// UNBLOCK PIN (TS 102 221 10.2.1.3: 63 Cx, x attempts left; 69 83 none), turned into the PIN
// record and its remaining-attempts word.
#include "cfw_errors.h"
#include "cfw_sim_core.h"
#include "cfw_task.h"

namespace {

// The attempts a counter answer reports, or -1 when the answer is no counter of at most `max`.
int Attempts(const api_SimVerifyCHVCnf_t* cnf, UINT8 max)
{
    if (cnf == nullptr) { return -1; }
    if (cnf->Sw1 == 0x69 && cnf->Sw2 == 0x83) { return 0; }   // authentication method blocked
    if (cnf->Sw1 != 0x63 && cnf->Sw1 != 0x69) { return -1; }
    if ((cnf->Sw2 & 0xF0) != 0xC0 || (cnf->Sw2 & 0x0F) > max) { return -1; }
    return cnf->Sw2 & 0x0F;
}

constexpr UINT8 kPinCounterMax = 15;
constexpr UINT8 kPukCounterMax = 10;
constexpr UINT8 kPinLimit = 3;
constexpr UINT8 kPukLimit = 10;

void SetRemain(UINT8& remain, UINT8& max, int attempts)
{
    remain = static_cast<UINT8>(attempts);
    if (remain > max) { max = remain; }
}

// The PIN2 rule: while PIN2 must be verified, its state wins over a settled PIN1.
void ApplyPin2(SIM_CHV_PARAM& chv)
{
    const bool pin1Settled = chv.nPin1Status == CFW_SIM_PIN_VERIFIED || chv.nPin1Status == CFW_SIM_PIN_DISABLED;
    if (!pin1Settled || !chv.bCHV2VerifyReq) { return; }
    chv.nCHVAuthen = chv.nPuk2Remain == 0 ? CFW_SIM_AUTH_PIN2BLOCK
                     : chv.nPin2Remain == 0 ? CFW_SIM_AUTH_PUK2REQ
                                            : CFW_SIM_AUTH_PIN2REQ;
}

// A PIN object of the application's FCP: needed (enabled and used) keeps a known state or
// becomes "enabled"; otherwise the PIN is disabled and nothing is required.
UINT16 PinState(const CFW_UsimPinStatus& pin, UINT16 current, SIM_CHV_PARAM& chv)
{
    if (pin.enabled && pin.used) {
        return current == CFW_SIM_PIN_NOT_INITIALISED || current == CFW_SIM_PIN_UNKNOWN ? CFW_SIM_PIN_ENABLED : current;
    }
    chv.nCHVAuthen = CFW_SIM_AUTH_PIN1DISABLE;
    return CFW_SIM_PIN_DISABLED;
}

}  // namespace

extern "C" UINT32 CFW_CfgUSimGetPinParam(CFW_UsimPin** pUSimPinParam, CFW_SIM_ID nSimID)
{
    const UINT32 check = CFW_CheckSimId(nSimID);
    if (check != ERR_SUCCESS) { return check; }
    if (pUSimPinParam == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    *pUSimPinParam = &gUsimPin[nSimID];
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_USimInitPinStatus(api_SimVerifyCHVCnf_t* cnf, SIM_CHV_PARAM* chv, CFW_UsimPin* UsimPin,
                                        CFW_SIM_ID nSimID)
{
    const int attempts = Attempts(cnf, kPinCounterMax);
    if (attempts < 0 || chv == nullptr || UsimPin == nullptr) { return 0; }
    chv->nPin1Max = kPinLimit;
    chv->nPuk1Max = kPukLimit;
    chv->nPin2Max = kPinLimit;
    chv->nPuk2Max = kPukLimit;
    SetRemain(chv->nPin1Remain, chv->nPin1Max, attempts);
    chv->nPuk1Remain = kPukLimit;
    chv->nPin2Remain = kPinLimit;
    chv->nPuk2Remain = kPukLimit;
    chv->nPin1Status = PinState(UsimPin->usimSpecificData.pinStatus, chv->nPin1Status, *chv);
    chv->nPin2Status = PinState(UsimPin->usimSpecificData.pin2Status, chv->nPin2Status, *chv);
    chv->nPuk1Status = CFW_SIM_PUK_INITIALISED;
    chv->nPuk2Status = CFW_SIM_PUK_INITIALISED;
    chv->nCHVAuthen = CFW_SimAuthenFromPin1(chv);
    ApplyPin2(*chv);
    return CFW_SimRemainWord(chv);
}

extern "C" UINT32 CFW_USimParsePinStatus(api_SimVerifyCHVCnf_t* cnf, SIM_CHV_PARAM* chv, UINT8 PinFlag, CFW_SIM_ID nSimID)
{
    const int attempts = Attempts(cnf, kPinCounterMax);
    if (attempts < 0 || chv == nullptr || (PinFlag != 1 && PinFlag != 2)) { return 0; }
    if (PinFlag == 1) {
        SetRemain(chv->nPin1Remain, chv->nPin1Max, attempts);
    } else {
        SetRemain(chv->nPin2Remain, chv->nPin2Max, attempts);
    }
    chv->nCHVAuthen = CFW_SimAuthenFromPin1(chv);
    ApplyPin2(*chv);
    return CFW_SimRemainWord(chv);
}

extern "C" UINT32 CFW_USimParsePukStatus(api_SimVerifyCHVCnf_t* cnf, SIM_CHV_PARAM* chv, UINT8 PukFlag, CFW_SIM_ID nSimID)
{
    const int attempts = Attempts(cnf, kPukCounterMax);
    if (attempts < 0 || chv == nullptr || (PukFlag != 1 && PukFlag != 2)) { return 0; }
    if (PukFlag == 1) {
        SetRemain(chv->nPuk1Remain, chv->nPuk1Max, attempts);
    } else {
        SetRemain(chv->nPuk2Remain, chv->nPuk2Max, attempts);
    }
    if (chv->nPuk1Status == CFW_SIM_PUK_UNKNOWN) { chv->nPuk1Status = CFW_SIM_PUK_INITIALISED; }
    if (chv->nPuk2Status == CFW_SIM_PUK_UNKNOWN) { chv->nPuk2Status = CFW_SIM_PUK_INITIALISED; }
    if (PukFlag == 1) {
        chv->nCHVAuthen = CFW_SimAuthenFromPin1(chv);
    } else {
        ApplyPin2(*chv);
    }
    return CFW_SimRemainWord(chv);
}
