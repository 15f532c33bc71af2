/*
 * The SMS calls log themselves in one shared record and, unless refused or silenced, post their
 * result event before returning. A test therefore sets the record's fields before the shell runs
 * and reads the order of the steps from its log afterwards.
 */
#include "shell_doubles.h"

#include <cstring>

#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_shell.h"
#include "cos.h"
#include "dm.h"
#include "shell_sms_calls.h"

namespace shell_test {

SmsSide& Sms()
{
    // One instance serves the whole test program, so settings and logged calls carry over until a
    // test resets them.
    static SmsSide side;
    return side;
}

}  // namespace shell_test

using shell_test::Sms;

namespace {

void AnswerShell(UINT32 id, UINT32 p1, UINT32 p2, CFW_SIM_ID sim, UINT8 type)
{
    if (Sms().answer) { (void)CFW_PostNotifyEvent(id, p1, p2, CFW_TRANS_ID(CFW_SHELL_UTI, sim), type); }
}

}  // namespace

extern "C" UINT32 CFW_SimGetSmsParameters(UINT8 nIndex, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    Sms().calls.push_back("parameters " + std::to_string(nIndex) + " " + std::to_string(nUTI));
    // A refusal leaves before the block is allocated and posts no event; the shell has only the
    // return value to go by.
    if (Sms().parametersResult != 0) { return Sms().parametersResult; }
    // The event carries a pointer, so the octets go into a heap block of their own, separate from
    // the test's vector.
    auto* block = static_cast<UINT8*>(CSW_Malloc(Sms().centre.size()));
    std::memcpy(block, Sms().centre.data(), Sms().centre.size());
    AnswerShell(EV_CFW_SIM_GET_SMS_PARAMETERS_RSP, static_cast<UINT32>(reinterpret_cast<uintptr_t>(block)), 0, nSimID, 0);
    return 0;
}

extern "C" UINT32 CFW_SimPatch(UINT16 nUTI, CFW_SIM_ID nSimID)
{
    Sms().calls.push_back("patch " + std::to_string(nUTI));
    AnswerShell(EV_CFW_SIM_PATCH_RSP, 0, 0, nSimID, 0);
    return 0;
}

extern "C" UINT32 CFW_SimGetSmsTotalNum(UINT16 nUTI, CFW_SIM_ID nSimID)
{
    Sms().calls.push_back("count " + std::to_string(nUTI));
    AnswerShell(EV_CFW_SIM_GET_SMS_TOTAL_NUM_RSP, Sms().messageCount, 0, nSimID, Sms().countType);
    return 0;
}

extern "C" UINT32 CFW_SmsMoInit(UINT16 nUti, CFW_SIM_ID nSimID)
{
    Sms().calls.push_back("mo-init " + std::to_string(nUti));
    AnswerShell(EV_CFW_SRV_STATUS_IND, 0, 0, nSimID, 32);
    return 0;
}

// The device manager's keypad, opened once the PIN state is known: not on the tests' board.
extern "C" BOOL DM_KeyboardInit(void)
{
    return TRUE;
}
