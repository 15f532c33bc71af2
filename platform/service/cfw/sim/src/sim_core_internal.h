// What the SIM service's sources share beyond its header: traces, the view of a routed stack
// message, and the start of a procedure.
#pragma once

#include <cstring>

#include "cfw_aom.h"
#include "cfw_errors.h"
#include "cfw_sim_core.h"
#include "cfw_task.h"
#include "cos.h"
#include "sim_file_table.h"
#include "sxs_io.h"

namespace cfw_sim {

constexpr UINT32 kTrace = SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(2);
constexpr UINT32 kErrorTrace = SXS_TRC_MODULE(25) | SXS_TRC_FORCE;
// The milestones of a card's start as the power-on shell hears them.
constexpr UINT32 kStartTrace = SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(1);

// The body of the stack message a procedure was called with.
template <typename T>
const T* Body(const CFW_EV* ev)
{
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(ev->nParam1));
}

// A zeroed context of T on the framework heap, NULL without memory.
template <typename T>
T* NewContext()
{
    auto* ctx = static_cast<T*>(CSW_Malloc(sizeof(T)));
    if (ctx != nullptr) { std::memset(static_cast<void*>(ctx), 0, sizeof(T)); }
    return ctx;
}

// Registers `proc` in the SIM service with `ctx` (the procedure owns it from here), the UTI and,
// when asked, the special slot; then triggers it. ERR_CFW_NOT_ENOUGH_MEMORY when it could not be
// registered (the context is freed).
UINT32 StartProcedure(PFN_AO_PORC proc, void* ctx, UINT16 uti, CFW_SIM_ID sim, bool special);

// Ends the procedure: unregistered, its context freed.
inline void EndProcedure(HAO hAo) { (void)CFW_UnRegisterAO(CFW_SIM_SRV_ID, hAo); }

inline void Claim(HAO hAo) { (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED); }
inline void Decline(HAO hAo) { (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED); }

// Moves a procedure's state machine on: the state it leaves becomes the previous one.
inline void Advance(UINT8& previous, UINT8& current, UINT8 next)
{
    previous = current;
    current = next;
}

// A request of the start or a file stage that could not be sent: the shell hears the error and
// the procedure ends. True when it was sent.
inline bool SentOrEnded(HAO hAo, CFW_SIM_ID sim, UINT32 result)
{
    if (result == ERR_SUCCESS) { return true; }
    CFW_SimPostStatus(result, 0, 0xF0, sim);
    EndProcedure(hAo);
    return false;
}

// A procedure of the shell's (UTI 0x100), GSM or USIM variant by the card, in the SIM service.
inline UINT32 StartForShell(PFN_AO_PORC gsm, PFN_AO_PORC usim, void* ctx, CFW_SIM_ID sim)
{
    return StartProcedure(CFW_GetSimType(sim) ? usim : gsm, ctx, CFW_SHELL_UTI, sim, false);
}

// The transaction word of a procedure's events: its UTI and SIM.
inline UINT32 TransOf(HAO hAo, CFW_SIM_ID sim)
{
    UINT32 word = 0;
    (void)CFW_GetUTI(hAo, &word);
    return CFW_TRANS_ID(CFW_TRANS_UTI(word), sim);
}

}  // namespace cfw_sim
