// What the SMS-on-SIM procedures share: the files of the card kind, the states of a procedure,
// the answer each state waits for, record counts from a STATUS answer, and the end of a
// procedure with its one event.
#pragma once

#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sms_sim.h"
#include "sim_core_internal.h"

namespace cfw_sms_sim {

constexpr UINT8 kAbsolute = 4;   // record access by absolute number
constexpr UINT8 kSmspTail = 28;  // the fixed part of an EF SMSP record after its alpha identifier

// A procedure's states: what it waits for.
enum State : UINT8 {
    kStart = 1,
    kReading = 2,
    kUpdating = 3,
    kSeeking = 4,
    kReadingBinary = 5,
    kUpdatingBinary = 6,
    kStatus = 7,
};

struct Steps {
    UINT8 prev = kStart;
    UINT8 curr = kStart;
    void To(UINT8 next) { cfw_sim::Advance(prev, curr, next); }
};

inline UINT8 SmsFile(CFW_SIM_ID sim) { return CFW_GetSimType(sim) ? API_USIM_EF_SMS : API_SIM_EF_SMS; }
inline UINT8 SmspFile(CFW_SIM_ID sim) { return CFW_GetSimType(sim) ? API_USIM_EF_SMSP : API_SIM_EF_SMSP; }

// The answer of the stack interface task the state waits for: true when `ev` is it.
bool Awaited(const CFW_EV* ev, UINT8 state);

// Past the last record of the file (94 02, 6A 83 or 6A FF).
constexpr bool PastTheEnd(UINT8 sw1, UINT8 sw2)
{
    return (sw1 == 0x94 && sw2 == 0x02) || (sw1 == 0x6A && (sw2 == 0x83 || sw2 == 0xFF));
}

// Record count and length of a linear file from its STATUS answer: a SIM gives the file size
// and (for files of varying record length) the length in octet 14, a USIM its FCP.
struct Records {
    UINT16 count = 0;
    UINT8 length = 0;
};
Records RecordsOf(const api_SimElemFileStatusCnf_t& cnf, UINT8 fixedLength, CFW_SIM_ID sim);

// Posts the procedure's event with its UTI and ends it.
void Finish(HAO hAo, CFW_SIM_ID sim, UINT32 event, UINT32 p1, UINT32 p2, UINT8 type = 0);
inline void Fail(HAO hAo, CFW_SIM_ID sim, UINT32 event, UINT32 code) { Finish(hAo, sim, event, code, 0, 0xF0); }
// A request that could not be sent ends the procedure with its code. True when it was sent.
inline bool Sent(HAO hAo, CFW_SIM_ID sim, UINT32 event, UINT32 result)
{
    if (result == ERR_SUCCESS) { return true; }
    Fail(hAo, sim, event, result);
    return false;
}
// The answer the procedure waits for, claimed; NULL (the event declined and passed on) for any
// other event.
template <typename T = api_SimFileCnf_t>
const T* TakeAnswer(HAO hAo, const CFW_EV* ev, UINT8 state)
{
    if (!Awaited(ev, state)) {
        cfw_sim::Decline(hAo);
        return nullptr;
    }
    cfw_sim::Claim(hAo);
    return cfw_sim::Body<T>(ev);
}
// True for 90 00 and 91 xx; any other status word ends the procedure with its error code.
template <typename T>
bool GoodOrFailed(HAO hAo, CFW_SIM_ID sim, UINT32 event, const T& cnf)
{
    if (CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)) { return true; }
    Fail(hAo, sim, event, Sim_ParseSW1SW2(cnf.Sw1, cnf.Sw2, sim));
    return false;
}
// Sends a request (its result given) and moves to the state waiting for its answer; a request
// that could not be sent ends the procedure. True when it was sent.
inline bool Ask(HAO hAo, CFW_SIM_ID sim, UINT32 event, Steps& steps, UINT8 next, UINT32 result)
{
    if (!Sent(hAo, sim, event, result)) { return false; }
    steps.To(next);
    return true;
}
// A copy of `n` octets on the framework heap for an event, NULL without memory.
UINT8* Copy(const UINT8* data, size_t n);

// Starts `proc` with `ctx` for the SIM: SMS_SIM_ERR_ARGUMENT for a bad SIM index (ctx freed).
UINT32 Start(PFN_AO_PORC proc, void* ctx, UINT16 uti, CFW_SIM_ID sim);

// The record's erased content: status free, the rest 0xFF.
void FillErased(UINT8 (&record)[SMS_SIM_RECORD_SIZE]);

}  // namespace cfw_sms_sim
