// What the application or the framework says to the card: a terminal response to an indicated
// command, or an envelope; the card's answer, and the proactive command it has next (91 xx),
// which is fetched and taken apart by the same procedure.
#include "cfw_aom.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sim_core.h"
#include "sat_builders.h"
#include "sat_internal.h"
#include "sim_core_internal.h"

namespace {

using namespace cfw_sim;
using sat::Message;
using sat::Request;

enum : UINT8 { kStart = 1, kAwaitResponseAnswer = 2, kAwaitFetch = 3, kAwaitEnvelopeAnswer = 4 };

// Types no terminal response or envelope answers.
bool Refused(UINT8 type)
{
    return type == 0 || (type >= 6 && type <= 15) || (type >= 22 && type <= 31) || type == 41 ||
           (type >= 54 && type <= 63) || (type >= 216 && type <= 253);
}

void Go(Request& r, UINT8 state)
{
    r.prevState = r.state;
    r.state = state;
}

void Finish(HAO hAo, UINT32 p1, UINT32 p2, UINT8 type, CFW_SIM_ID sim)
{
    (void)CFW_PostNotifyEvent(EV_CFW_SAT_RESPONSE_RSP, p1, p2, TransOf(hAo, sim), type);
    EndProcedure(hAo);
}

UINT32 Start(HAO hAo, Request& r, CFW_SIM_ID sim)
{
    Message m;
    UINT32 rc = sat::Build(r, sim, m);
    if (rc == 0) {
        rc = m.envelope ? SimTerminalEnvelopeReq(m.Data(), m.Size(), sim) : SimTerminalResponseReq(m.Data(), m.Size(), sim);
    }
    if (rc != 0) {
        Finish(hAo, rc, 0, 0xF0, sim);
        return 0;
    }
    Claim(hAo);
    Go(r, m.envelope ? kAwaitEnvelopeAnswer : kAwaitResponseAnswer);
    return 0;
}

void OnResponseAnswer(HAO hAo, Request& r, const api_SimTerminalResponseCnf_t& cnf, CFW_SIM_ID sim)
{
    if (cnf.Sw1 == 0x90 && cnf.Sw2 == 0x00) {
        Finish(hAo, r.cmdType, 0x90, 0, sim);
    } else if (cnf.Sw1 == 0x91) {
        // The card has its next command: the requester and the shell hear, the fetch follows.
        (void)CFW_PostNotifyEvent(EV_CFW_SAT_RESPONSE_RSP, r.cmdType, 0x91, TransOf(hAo, sim), 0);
        (void)CFW_PostNotifyEvent(EV_CFW_SAT_RESPONSE_RSP, r.cmdType, 0x91, CFW_SIM_SHELL_TRANS(sim), 0);
        Claim(hAo);
        Go(r, kAwaitFetch);
    } else {
        Finish(hAo, Sim_ParseSW1SW2(cnf.Sw1, cnf.Sw2, sim), cnf.Sw1, 0xF0, sim);
    }
}

void OnEnvelopeAnswer(HAO hAo, Request& r, const api_SimTerminalEnvelopeCnf_t& cnf, CFW_SIM_ID sim)
{
    if (cnf.Sw1 != 0x90 && cnf.Sw1 != 0x91) {
        Finish(hAo, Sim_ParseSW1SW2(cnf.Sw1, cnf.Sw2, sim), cnf.Sw1, 0xF0, sim);
        return;
    }
    UINT32 p2 = cnf.Sw1;
    // Call control, SMS-PP download (whose acknowledgement carries it to the network) and
    // whole envelopes hand the card's response data to the requester.
    if (r.cmdType == CFW_SAT_CALL_CONTROL || r.cmdType == CFW_SAT_SMSPP_DOWNLOAD || r.cmdType == CFW_SAT_WHOLE_ENVELOPE) {
        auto* data = static_cast<CFW_SAT_TERMINAL_ENVELOPE_CNF*>(CSW_Malloc(sizeof(CFW_SAT_TERMINAL_ENVELOPE_CNF)));
        if (data == nullptr) {
            Finish(hAo, ERR_CFW_NOT_ENOUGH_MEMORY, 0, 0xF0, sim);
            return;
        }
        data->Sw1 = cnf.Sw1;
        data->NbByte = cnf.NbByte;
        std::memcpy(data->ResponseData, cnf.ResponseData, cnf.NbByte);
        p2 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(data));
    }
    if (cnf.Sw1 == 0x90) {
        Finish(hAo, r.cmdType, p2, 0, sim);
        return;
    }
    (void)CFW_PostNotifyEvent(EV_CFW_SAT_RESPONSE_RSP, r.cmdType, p2, TransOf(hAo, sim), 0);
    Claim(hAo);
    Go(r, kAwaitFetch);
}

}  // namespace

extern "C" UINT32 CFW_SatResponseProc(HAO hAo, CFW_EV* pEvent)
{
    auto* r = static_cast<Request*>(CFW_GetAoUserData(hAo));
    CFW_SIM_ID sim = CFW_SIM_0;
    if (r == nullptr || pEvent == nullptr || CFW_GetSimID(hAo, &sim) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    const bool start = pEvent == CFW_AO_START;
    const UINT32 id = start ? 0 : pEvent->nEventId;
    if (r->state == kStart && start) { return Start(hAo, *r, sim); }
    if (r->state == kAwaitResponseAnswer && id == API_SIM_TERMINALRESPONSE_CNF) {
        OnResponseAnswer(hAo, *r, *Body<api_SimTerminalResponseCnf_t>(pEvent), sim);
    } else if (r->state == kAwaitEnvelopeAnswer && id == API_SIM_TERMINALENVELOPE_CNF) {
        OnEnvelopeAnswer(hAo, *r, *Body<api_SimTerminalEnvelopeCnf_t>(pEvent), sim);
    } else if (r->state == kAwaitFetch && id == API_SIM_FETCH_IND) {
        (void)processFetchInd(pEvent, TransOf(hAo, sim), sim);
        Claim(hAo);
        EndProcedure(hAo);
    } else {
        Decline(hAo);
    }
    return 0;
}

extern "C" UINT32 CFW_SatResponse(UINT8 nCmdType, UINT8 nStatus, UINT8 nItemId, void* pInputStr, UINT8 InputStrLen,
                                  UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (Refused(nCmdType) || CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    const UINT8 inputLen = pInputStr != nullptr ? InputStrLen : 0;
    auto* r = static_cast<Request*>(CSW_Malloc(sizeof(Request) + inputLen));
    if (r == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *r = Request{0xFF, kStart, nCmdType, nStatus, nItemId, inputLen};
    if (inputLen > 0) { std::memcpy(r->input, pInputStr, inputLen); }
    // What does not fit the card's message, or contradicts itself, is refused before anything
    // is sent.
    Message trial;
    if (sat::Build(*r, nSimID, trial) == ERR_CFW_INVALID_PARAMETER) {
        CSW_Free(r);
        return ERR_CFW_INVALID_PARAMETER;
    }
    return StartProcedure(CFW_SatResponseProc, r, nUTI, nSimID, false);
}

extern "C" UINT32 SendRefreshSclMsg(UINT8 nSAT_Status, CFW_SIM_ID nSimID)
{
    SIM_SAT_PARAM* sat = nullptr;
    if (CFW_CfgSimGetSatParam(&sat, nSimID) != ERR_SUCCESS || sat->pSatComData == nullptr) { return 0; }
    const auto* stored = static_cast<const CFW_SAT_BASE_RSP*>(sat->pSatComData);
    const UINT8 response[] = {0x81, 0x03, nCommondNum[CFW_SAT_REFRESH - 1][nSimID], CFW_SAT_REFRESH,
                              stored->nComQualifier, 0x82, 0x02, 0x82, 0x81, 0x83, 0x01, CFW_SAT_RESULT_OK};
    (void)SimTerminalResponseReq(response, sizeof response, nSimID);
    return 0;
}

extern "C" UINT32 _SATTimerProc(UINT8 TimerID)
{
    // The network service's timers 1064-1079 arrive as their low octet: 40 is toolkit timer 1.
    UINT8 id = static_cast<UINT8>(TimerID - 39);
    UINT8 uti = 0;
    (void)CFW_GetFreeUTI(CFW_SIM_SRV_ID, &uti);
    return CFW_SatResponse(CFW_SAT_TIMER_EXPIRATION, 0, 0, &id, 1, uti, CFW_SIM_0);
}
