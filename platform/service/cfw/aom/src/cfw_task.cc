// The framework task "CFW": every message and timer of mailbox 11 is handled with the
// framework's clock request held. The power-on message starts the framework; the stack's
// queue announcement is noted here; everything else goes to the scheduler.
#include "cfw_aom.h"
#include "cfw_aom_internal.h"
#include "cfw_stack_msgs.h"
#include "cfw_shell.h"
#include "cfw_sim_core.h"
#include "cfw_task.h"
#include "cos.h"
#include "csw_clock.h"
#include "lwip/tcpip.h"
#include "msg_head.h"
#include "net_core.h"
#include "sxr_mem.h"

void cfw_ForgetSimState();
void cfw_SetSndcpQueueId(CFW_SIM_ID nSimID, UINT8 queue);

namespace {

constexpr UINT32 kAppRelayMsg = 1201;   // a relay to the application that nothing in this system sends

// Held for exactly one message or one signal.
class FrameworkClock {
public:
    FrameworkClock() { csw_SetResourceActivity(CSW_LP_RESOURCE_CSW, CSW_SYS_FREQ_104M); }
    ~FrameworkClock() { csw_SetResourceActivity(CSW_LP_RESOURCE_CSW, CSW_SYS_FREQ_32K); }
    FrameworkClock(const FrameworkClock&) = delete;
    FrameworkClock& operator=(const FrameworkClock&) = delete;
};

void NoteSndcpQueue(const MsgHead_t* head)
{
    const auto* body = reinterpret_cast<const UINT8*>(head + 1);
    if (head->SimId < CFW_SIM_COUNT && sxr_GetMemSize(const_cast<MsgHead_t*>(head)) > sizeof(MsgHead_t)) {
        cfw_SetSndcpQueueId(static_cast<CFW_SIM_ID>(head->SimId), body[0]);
    }
}

// The body word of a core message or timeout: the pointer the TCP/IP core posted; NULL (traced)
// for a message too short to hold one.
const UINT32* PointerBody(const MsgHead_t* head)
{
    if (sxr_GetMemSize(const_cast<MsgHead_t*>(head)) < sizeof(MsgHead_t) + sizeof(UINT32)) {
        sxs_fprintf(aom::kErrorTrace, "CFW: message %u without its pointer, dropped", head->Id);
        return nullptr;
    }
    return reinterpret_cast<const UINT32*>(head + 1);
}

}  // namespace

const sxs_TaskParse_t cfw_TaskParse{.TaskInit = cfw_Init, .MsgParse = cfw_ParseMsg, .TimerParse = cfw_ParseSignal,
                                    .MailBox = CFW_MBX};

// On the chip the loader clears the framework's data before the task first runs; a restart of
// the simulated chip keeps the host's data, so the task clears what a power-on does not.
extern "C" void cfw_Init(void)
{
    cfw_ForgetSimState();
    aom::ForgetUtis();
    cfw_ShellForgetPower();
    tcpip_forget();
    cfw_ShellForgetSimFlags();
    cfw_ShellForgetStart();
    CFW_SimForgetAll();
}

extern "C" void cfw_ParseMsg(void* Msg)
{
    FrameworkClock clock;
    auto* head = static_cast<MsgHead_t*>(Msg);
    if (head->Id == CFW_POWER_ON_MSG) {
        (void)CFW_Init();
        tcpip_init(nullptr, nullptr);
        head->Id = 0;   // the scheduler only delivers the events queued meanwhile
    }
    switch (head->Id) {
    case API_PS_QUEUECREATE_IND:
        NoteSndcpQueue(head);
        break;
    case CFW_TCPIP_MSG:
        if (const UINT32* word = PointerBody(head)) { tcpip_thread(reinterpret_cast<tcpip_msg*>(*word)); }
        break;
    case CFW_TCPIP_TIMEOUT_MSG:
        if (const UINT32* word = PointerBody(head)) { sys_dotimeout(reinterpret_cast<timer_data_t*>(*word)); }
        break;
    case kAppRelayMsg:
        sxs_fprintf(aom::kErrorTrace, "CFW: message %u has no receiver in this build, dropped", head->Id);
        break;
    default:
        (void)CFW_AoScheduler(Msg);
        break;
    }
    (void)Stack_MsgFree(Msg);
}

extern "C" void cfw_ParseSignal(u32* Evt)
{
    FrameworkClock clock;
    if (Evt[0] >= COS_TIMER_EVT_BASE) {
        // An OS-layer timer of a framework service: the timer procedure sees it as EV_TIMER.
        Evt[1] = Evt[0] - COS_TIMER_EVT_BASE;
        Evt[0] = EV_TIMER;
    }
    (void)CFW_AoScheduler(Evt);
}
