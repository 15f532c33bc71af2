// The "SMS" task: the per-SIM contexts, the descriptors of what the machines run, and the
// dispatch of messages, timers and the internal events between the sublayers. Only the
// primitives of the stack interface task and MM, SMR_SELF_RESEND and the task's own timers are
// taken from outside; the internal events run only when a sublayer hands one over, so a block
// from another task can never stand for a message a sublayer is holding.
#include <iterator>
#include <utility>

#include "sms_internal.h"
#include "sxr_mem.h"
#include "sxr_tim.h"

// Turns each mailbox block or timer word into an event descriptor and runs it on one of four state
// machines of the SIM concerned: relay or connection layer, mobile-originated or
// mobile-terminated. The two parse entries select the SIM's context, look the id up in their own
// list and pass the descriptor to sms_ProcessEvt, which calls a handler or runs a machine.
// Sublayers reach each other through sms_RunInternal, which nests inside the event being run.
// Received and internal blocks are freed after their event unless a sublayer claims them with
// sms_KeepRec or sms_Take.
sms_Data_t g_sms_Data[SMS_NB_SIM];
sms_Data_t* gp_smsCurData = &g_sms_Data[0];
// One ring of ten entries shared by the SIMs; an entry does not tell which SIM it came from.
sms_debug_buffer_t SMS_debug_buffer[10];
u8 SMS_debug_buffer_index;

// A descriptor has either a handler, which picks the machine itself, or a flag naming its one
// machine. With neither, it has to be given to fsm_Run directly. The trace name is the id's
// spelling.
#define SMS_EVT(name, id, flags, func) const InEvtDsc_t name{id, flags, func, #id}
SMS_EVT(sms_iSendReq, SMSPP_SEND_REQ, SMS_TO_SMR_MO, nullptr);
SMS_EVT(sms_iSendMmaReq, SMSPP_SEND_MMA_REQ, SMS_TO_SMR_MO, nullptr);
SMS_EVT(sms_iAckReq, SMSPP_ACK_REQ, SMS_TO_SMR_MT, nullptr);
SMS_EVT(sms_iErrorReq, SMSPP_ERROR_REQ, SMS_TO_SMR_MT, nullptr);
SMS_EVT(sms_iAbortMmaReq, SMSPP_ABORT_MMA_REQ, SMS_TO_SMR_MO, nullptr);
SMS_EVT(sms_iAbortReq, SMSPP_ABORT_REQ, SMS_TO_SMR_MO, nullptr);
SMS_EVT(sms_iEstabCnf, MM_ESTAB_CNF, SMS_TO_SMC_MO, nullptr);
SMS_EVT(sms_iEstabErr, MM_ESTAB_ERR, SMS_TO_SMC_MO, nullptr);
SMS_EVT(sms_iReleaseInd, MM_RELEASE_IND, 0, sms_RouteReleaseInd);
SMS_EVT(sms_iDataInd, MM_DATA_IND, 0, sms_RouteMmDataInd);
SMS_EVT(sms_iServReqAck, MM_SERVREQ_ACK, SMS_TO_SMC_MO, nullptr);
SMS_EVT(sms_iMmpDataInd, MMP_DATA_IND, 0, sms_RouteMmpDataInd);
SMS_EVT(sms_iMmpAbortInd, MMP_ABORT_IND, 0, sms_RouteAbortInd);
SMS_EVT(sms_iTr1m, SMR_TR1M_EXP, SMS_TO_SMR_MO, nullptr);
SMS_EVT(sms_iTr2m, SMR_TR2M_EXP, SMS_TO_SMR_MT, nullptr);
SMS_EVT(sms_iTr1mRe, SMR_TR1M_RE_EXP_MO, SMS_TO_SMR_MO, nullptr);
SMS_EVT(sms_iTram, SMR_TRAM_EXP, SMS_TO_SMR_MO, nullptr);
SMS_EVT(sms_iTc1mMo, SMC_TC1M_EXP_MO, SMS_TO_SMC_MO, nullptr);
SMS_EVT(sms_iTc1mMt, SMC_TC1M_EXP_MT, SMS_TO_SMC_MT, nullptr);
// One id may have an MO and an MT descriptor, so the id alone does not select a machine; whoever
// raises the event picks the descriptor.
SMS_EVT(sms_iSmcDataReqMo, SMC_DATA_REQ, SMS_TO_SMC_MO, nullptr);
SMS_EVT(sms_iSmcDataReqMt, SMC_DATA_REQ, SMS_TO_SMC_MT, nullptr);
SMS_EVT(sms_iSmcEstabReq, SMC_ESTAB_REQ, SMS_TO_SMC_MO, nullptr);
SMS_EVT(sms_iSmcReleaseReq, SMC_RELEASE_REQ, SMS_TO_SMC_MO, nullptr);
SMS_EVT(sms_iSmcAbortReqMo, SMC_ABORT_REQ, SMS_TO_SMC_MO, nullptr);
SMS_EVT(sms_iSmcAbortReqMt, SMC_ABORT_REQ, SMS_TO_SMC_MT, nullptr);
SMS_EVT(sms_iSmcDataInd, SMC_DATA_IND, 0, smr_DataInd);
SMS_EVT(sms_iSmcEstabErr, SMC_ESTAB_ERR, SMS_TO_SMR_MO, nullptr);
SMS_EVT(sms_iSmcErrorIndMo, SMC_ERROR_IND, SMS_TO_SMR_MO, nullptr);
SMS_EVT(sms_iSmcErrorIndMt, SMC_ERROR_IND, SMS_TO_SMR_MT, nullptr);
SMS_EVT(sms_iSelfResend, SMR_SELF_RESEND, SMS_TO_SMR_MO, nullptr);
// Decoded messages, run straight on a machine by the routers.
SMS_EVT(sms_iCpData, SMC_CP_DATA, 0, nullptr);
SMS_EVT(sms_iCpAck, SMS_CP_ACK, 0, nullptr);
SMS_EVT(sms_iCpError, SMC_CP_ERROR, 0, nullptr);
SMS_EVT(sms_iError97, SMC_ERROR_97, 0, nullptr);
SMS_EVT(sms_iRpData, SMR_RP_DATA, 0, nullptr);
SMS_EVT(sms_iRpAck, SMR_RP_ACK, 0, nullptr);
SMS_EVT(sms_iRpError, SMR_RP_ERROR, 0, nullptr);
SMS_EVT(sms_iRpError95, SMR_ERROR_95, 0, nullptr);
SMS_EVT(sms_iRpError97, SMR_ERROR_97, 0, nullptr);
#undef SMS_EVT

namespace {

// What the mailbox may bring.
constexpr const InEvtDsc_t* kFromMailbox[] = {
    &sms_iSendReq,   &sms_iSendMmaReq,  &sms_iAckReq,     &sms_iErrorReq,     &sms_iAbortMmaReq,
    &sms_iAbortReq,  &sms_iEstabCnf,    &sms_iEstabErr,   &sms_iReleaseInd,   &sms_iDataInd,
    &sms_iServReqAck, &sms_iMmpDataInd, &sms_iMmpAbortInd, &sms_iSelfResend,
};
constexpr const InEvtDsc_t* kTimers[] = {&sms_iTr1m, &sms_iTr2m, &sms_iTr1mRe, &sms_iTram, &sms_iTc1mMo, &sms_iTc1mMt};

// A new message for the connection sublayer goes on the path the relay layer chose; every
// other event concerns the transaction under way, on its own path.
bool StartsTransaction(u32 id) { return id == SMC_ESTAB_REQ || id == SMC_DATA_REQ; }

// Besides choosing the machine, this sets the direction and path in the context that the machine
// will run with, so call it just before the run.
Fsm_t* MachineOf(const InEvtDsc_t* evt)
{
    sms_Data_t& c = sms_Ctx();
    switch (evt->Flags) {
    case SMS_TO_SMR_MO: return &c.FSM_RO;
    case SMS_TO_SMR_MT: c.SmsDirection = SMS_MT; return &c.FSM_RT;
    case SMS_TO_SMC_MO:
        c.SmsDirection = SMS_MO;
        // MM_ESTAB_CNF, for instance, takes the path stored in MOSmc, while SMC_DATA_REQ leaves
        // c.Path as it stands.
        if (!StartsTransaction(evt->Id)) { c.Path = c.MOSmc.Path; }
        return &c.FSM_CO;
    case SMS_TO_SMC_MT:
        c.SmsDirection = SMS_MT;
        if (!StartsTransaction(evt->Id)) { c.Path = c.MTSmc.Path; }
        return &c.FSM_CT;
    default: return nullptr;
    }
}

void Record(u8 begin, u8 end, u32 id)
{
    // The index names the next slot to write: after slot 9 it returns to 0, and the newest entry
    // is the one just before it.
    SMS_debug_buffer[SMS_debug_buffer_index] = {begin, end, id};
    SMS_debug_buffer_index = static_cast<u8>((SMS_debug_buffer_index + 1) % std::size(SMS_debug_buffer));
}

void Parse(const InEvtDsc_t* const* list, u16 size, u32 id)
{
    // The lookup is confined to the caller's list, so a timer id arriving by mailbox is dropped as
    // unknown.
    const s16 idx = fsm_IdxEvt(list, id, size);
    if (idx < 0) {
        sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(1), "SMS: unknown event 0x%08lx dropped", static_cast<unsigned long>(id));
        return;
    }
    sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(2), "SMS: Rec %s", list[idx]->Name);
    sms_ProcessEvt(list[idx]);
}

Fsm_t MakeFsm(const ascii* name, const FsmState_t* states, u8 count)
{
    return Fsm_t{.Name = name, .StateList = states, .TrcId = 0x0B, .CurState = 1, .StateNb = count, .NbSavedEvt = 0,
                 .SavMbx = FSM_NO_SAVE_MBX, .MainMbx = SMS_MBX};
}

}  // namespace

void sms_ProcessEvt(const InEvtDsc_t* Evt)
{
    sms_Data_t& c = sms_Ctx();
    c.IEvtDsc = Evt;
    if (Evt->Func.Handler != nullptr) {
        // 255 in both state fields marks an event given to a handler. It is recorded before the
        // handler runs, so it precedes whatever the handler sets off.
        Record(255, 255, Evt->Id);
        Evt->Func.Handler();
        return;
    }
    Fsm_t* fsm = MachineOf(Evt);
    if (fsm == nullptr) {
        sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(1), "SMS: %s has no machine (flags %u)", Evt->Name, Evt->Flags);
        return;
    }
    // Read before the run, which may change CurState. The record follows the run, so internal
    // events nested in it appear earlier in the ring than this one.
    const u8 begin = fsm->CurState & FSM_STATE_MASK;
    (void)fsm_Run(fsm, Evt);
    Record(begin, fsm->CurState & FSM_STATE_MASK, Evt->Id);
}

void sms_RunInternal(const InEvtDsc_t* Evt, Msg_t* Msg)
{
    sms_Data_t& c = sms_Ctx();
    // Internal events can nest: the outer block is put aside here and restored at the end, along
    // with the direction, which MachineOf may have changed for the inner event.
    Msg_t* outer = std::exchange(c.InternalMsg, Msg);
    const u8 direction = c.SmsDirection;
    sms_ProcessEvt(Evt);
    // A receiver that called sms_Take has emptied InternalMsg, so the block it now owns is not
    // freed here.
    sms_Free(&c.InternalMsg);
    c.InternalMsg = outer;
    c.SmsDirection = direction;
}

// Ownership passes to the caller; a second call during the same event returns null.
Msg_t* sms_Take(void) { return std::exchange(sms_Ctx().InternalMsg, nullptr); }

// The caller becomes the owner of the received block, since sms_ParseMsg then skips its free.
// During a timer event there is no block and this returns null.
Msg_t* sms_KeepRec(void)
{
    sms_Ctx().KeepMsg = true;
    return sms_Ctx().RecMsg;
}

extern "C" void sms_Init(void)
{
    // Indexed by SIM, then in the order RO, RT, CO, CT used below. Raising SMS_NB_SIM without
    // adding a row leaves null names.
    static constexpr const ascii* kNames[SMS_NB_SIM][4] = {
        {"smr_MO_FSM0", "smr_MT_FSM0", "smc_MO_FSM0", "smc_MT_FSM0"},
        {"smr_MO_FSM1", "smr_MT_FSM1", "smc_MO_FSM1", "smc_MT_FSM1"}};
    for (u32 sim = 0; sim < SMS_NB_SIM; ++sim) {
        sms_Data_t& c = g_sms_Data[sim];
        // Overwrites the whole context without freeing blocks it may point to.
        c = sms_Data_t{};
        c.SimIndex = sim;
        c.SmsDirection = DIRECTION_NOT_INITIALIZED;
        c.MOSmc.TI = 6;   // the first transaction takes 0
        c.FSM_RO = MakeFsm(kNames[sim][0], smr_MO_FSM, smr_MO_FSM_NB);
        c.FSM_RT = MakeFsm(kNames[sim][1], smr_MT_FSM, smr_MT_FSM_NB);
        c.FSM_CO = MakeFsm(kNames[sim][2], smc_MO_FSM, smc_MO_FSM_NB);
        c.FSM_CT = MakeFsm(kNames[sim][3], smc_MT_FSM, smc_MT_FSM_NB);
    }
    gp_smsCurData = &g_sms_Data[0];
    SMS_debug_buffer_index = 0;
}

extern "C" void sms_ParseMsg(void* Msg)
{
    if (Msg == nullptr) { return; }
    const MsgHead_t head = *il_Head(Msg);
    if (head.SimId >= SMS_NB_SIM) {
        // Refused, not fatal: a bad SIM index from a neighbour must not stop the system.
        sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(1), "SMS: 0x%08lx for SIM %lu refused", static_cast<unsigned long>(head.Id),
                    static_cast<unsigned long>(head.SimId));
        _sxr_HFree(&Msg);
        return;
    }
    gp_smsCurData = &g_sms_Data[head.SimId];
    sms_Data_t& c = sms_Ctx();
    c.RecMsg = static_cast<Msg_t*>(Msg);
    // Cleared for each message; a flag left over from an earlier one would keep this block from
    // being freed.
    c.KeepMsg = false;
    c.SmsDirection = DIRECTION_NOT_INITIALIZED;
    Parse(kFromMailbox, std::size(kFromMailbox), head.Id);
    // This also frees the block of an event that Parse did not know.
    if (!c.KeepMsg) { sms_Free(&c.RecMsg); }
    c.RecMsg = nullptr;
}

extern "C" void sms_ParseSignal(u32* Evt)
{
    // The SIM index is split: bit 29 gives its low bit and bit 31 its high bit. 0x20000000 is SIM
    // 1 and 0x80000000 is SIM 2, which is dropped if SMS_NB_SIM is 2.
    const u32 sim = ((Evt[0] >> 29) & 1u) | ((Evt[0] >> 30) & 2u);
    if (sim >= SMS_NB_SIM) {
        sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(1), "SMS: timer 0x%08lx of SIM %lu dropped", static_cast<unsigned long>(Evt[0]),
                    static_cast<unsigned long>(sim));
        return;
    }
    gp_smsCurData = &g_sms_Data[sim];
    sms_Ctx().RecMsg = nullptr;
    sms_Ctx().KeepMsg = false;
    // The SIM bits must be masked off, or the id would not match its entry in kTimers.
    Parse(kTimers, std::size(kTimers), Evt[0] & SXS_TIMER_ID_MASK);
}

const sxs_TaskParse_t sms_TaskParse{sms_Init, sms_ParseMsg, sms_ParseSignal, SMS_MBX};
