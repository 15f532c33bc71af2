// The "Sim" task: the contexts of the two SIMs, the serialisation of requests (one command on
// the card at a time), the selection of the slot, and the confirmations.
#include <algorithm>
#include <cstring>

#include "hal_sim.h"
#include "hx41_ram_layout.h"
#include "pal_sim.h"
#include "sim_task_internal.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"

// Carries each message or timer event to its handler. sim_ParseMsg and sim_ParseEvt take the
// semaphore, let SelectSim point pSimCtx at the right context, store the request, clear the
// receive buffer and call sim_Parse. The semaphore stays taken after the handler returns if a
// command is running, and whoever ends the request calls sim_ReleaseResource, exactly once. After
// start-up pSimCtx changes only in SelectSim, under the semaphore, so the other functions can rely
// on it while a request is open.
sim_Data_t sim_Data[SIM_NB_SIM];
sim_Data_t* pSimCtx = &sim_Data[0];
u8 g_Semaphore;
BOOL g_sim_present[4];
u8 g_sim_status[4];

constexpr u32 kNoSim = 0xFFFFFFFFu;
constexpr u8 kSwitchAttempts = 10;
constexpr u32 kSwitchRetryTicks = 3276;   // 200 ms
constexpr u16 kMaxCnfData = 260;
constexpr u16 kRxBufferBytes = 270;

static u8* RxBuffer()
{
    // One fixed buffer serves both contexts, and only the semaphore keeps their commands from
    // overwriting each other in it.
    return reinterpret_cast<u8*>(static_cast<uintptr_t>(HX_SIM_RX_BUFFER));
}

void sim_MultiSim_Init()
{
    for (u8 sim = 0; sim < SIM_NB_SIM; ++sim) {
        sim_Data_t& c = sim_Data[sim];
        c = sim_Data_t{};
        c.CheckSwitch = 1;
        // This matches neither SIM index, so the first request cannot take the shortcut in
        // SelectSim and really switches the slot.
        c.SimId = kNoSim;
        c.ATRLength = 255;
        c.ClassByte = SIM_GSM_CLASS;
        c.StatusTimerDuration = 29500;
        // sim_InitVar takes no argument and works on the current context, so the pointer has to
        // move along with the loop.
        pSimCtx = &c;
        sim_InitVar();
        Usim_InitPbkTables(sim);
    }
    pSimCtx = &sim_Data[0];
    for (u8 slot = 0; slot < 4; ++slot) {
        g_sim_present[slot] = FALSE;
        g_sim_status[slot] = 2;
    }
}

// The SIM interrupt as the driver reports it: one cause number at a time, the start of an
// answer to reset left out (the answer's end is what counts).
static void HalIrq(HAL_SIM_IRQ_STATUS_T s)
{
    // The position in this array is the cause number that sim_Reset tests: 2 is a bad first
    // character, 3 a complete answer to reset. The order must not change.
    const bool causes[8] = {s.resetTimeout != 0, s.parityError != 0, s.badTs != 0, s.atrSuccess != 0,
                            s.dmaSuccess != 0,   s.atrStart != 0,    s.wwtTimeout != 0, s.extraRx != 0};
    for (u8 cause = 0; cause < 8; ++cause) {
        // Causes that arrive together are handled one by one, the lowest number first.
        if (causes[cause]) { sim_Interrupt(cause); }
    }
}

void sim_Init()
{
    sim_MultiSim_Init();
    hal_SimIrqSetHandler(HalIrq);
    HAL_SIM_IRQ_STATUS_T mask{};
    mask.resetTimeout = mask.parityError = mask.badTs = mask.atrSuccess = 1;
    mask.dmaSuccess = mask.wwtTimeout = mask.extraRx = 1;
    hal_SimIrqSetMask(mask);
    (void)pal_SimInit();
    // The semaphore starts with one token, so the first request passes and the next waits.
    g_Semaphore = sxr_NewSemaphore(1);
}

// Makes the context of `sim` the current one and switches the slot to it. FALSE for an index
// past the two contexts.
static bool SelectSim(u32 sim)
{
    if (sim >= SIM_NB_SIM) {
        sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), "SIM index %u refused", static_cast<unsigned>(sim));
        return false;
    }
    // A context whose last switch failed has CheckSwitch 0 and is switched again on its next
    // request.
    if (pSimCtx->SimId == sim && pSimCtx->CheckSwitch != 0) { return true; }
    pSimCtx = &sim_Data[sim];
    pSimCtx->SimId = sim;
    for (u8 attempt = 1; attempt <= kSwitchAttempts; ++attempt) {
        if (pal_EnableSimCard(static_cast<UINT8>(sim))) {
            pSimCtx->CheckSwitch = 1;
            return true;
        }
        // There are at most ten attempts with nine pauses between them, about 1.8 s, and the
        // semaphore is held all that time.
        if (attempt < kSwitchAttempts) { sxr_Sleep(kSwitchRetryTicks); }
    }
    // Every request of this SIM is answered FF FF until a switch succeeds.
    sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), "SIM %u: slot switch failed", static_cast<unsigned>(sim));
    pSimCtx->CheckSwitch = 0;
    // A failed switch still returns true, so the request reaches its handler and
    // sim_CheckResetState can answer it.
    return true;
}

static void PrepareBuffer(bool forTimer)
{
    pSimCtx->GetResponseLength = 0;
    pSimCtx->FetchLength = 0;
    // sim_ReleaseResource clears the pointer, so one still set means that the last command did not
    // end there. This is only traced, and the buffer is taken over.
    if (pSimCtx->PtRxBuffer != nullptr) {
        sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), forTimer ? "SIM: receive buffer still held (timer)" : "SIM: receive buffer still held");
    }
    pSimCtx->PtRxBuffer = RxBuffer();
    std::memset(pSimCtx->PtRxBuffer, 0, kRxBufferBytes);
}

void sim_Parse(u32 id)
{
    const sim_EvtDsc_t* dsc = sim_FindEvt(id);
    if (dsc == nullptr) {
        sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), "SIM: unknown event 0x%08X", static_cast<unsigned>(id));
        sim_FreeRecMsg();
        sim_ReleaseResource();
        return;
    }
    // Timer events have no message and skip this test. A short message is dropped without a
    // confirmation, since not even its source mailbox can be relied on.
    if (pSimCtx->RecMsg != nullptr && sxr_GetMemSize(pSimCtx->RecMsg) < sizeof(MsgHead_t) + dsc->MinBody) {
        sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), "SIM: short body of %s", dsc->Name);
        sim_FreeRecMsg();
        sim_ReleaseResource();
        return;
    }
    sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(2), "Rec <%s> , SimId= %d \n", dsc->Name, static_cast<int>(pSimCtx->SimId));
    dsc->Handler();
}

void sim_ParseMsg(void* msg)
{
    const MsgHead_t* head = static_cast<MsgHead_t*>(msg);
    if (head->Id == SIM_TOOL_KIT_REQ) {
        // Taken at once, even while a command of the same SIM runs: two fields only.
        if (head->SimId < SIM_NB_SIM && sxr_GetMemSize(msg) >= sizeof(MsgHead_t) + sizeof(sim_ToolKitReq_t)) {
            const sim_ToolKitReq_t* req = sim_Body<sim_ToolKitReq_t>(msg);
            sim_Data[head->SimId].SimToolKitActivate = req->Activate != 0;
            sim_Data[head->SimId].SimToolKitDestMbx = req->FetchMbx;
        }
        _sxr_HFree(&msg);
        return;
    }
    sxr_TakeSemaphore(g_Semaphore);
    // The timer test stands first, so such a message is refused before SelectSim can move the
    // context or switch the slot.
    if ((head->Id & SXS_TIMER_EVT_ID) != 0 || !SelectSim(head->SimId)) {
        // A timer's identifier in a message is nobody's request.
        sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), "SIM: message 0x%08X refused", static_cast<unsigned>(head->Id));
        _sxr_HFree(&msg);
        sxr_ReleaseSemaphore(g_Semaphore);
        return;
    }
    // The context owns the message from here until sim_FreeRecMsg.
    pSimCtx->RecMsg = msg;
    PrepareBuffer(false);
    sim_Parse(head->Id);
}

void sim_ParseEvt(u32* evt)
{
    // Bit 29 of the event gives bit 0 of the SIM index and bit 31 gives bit 1: 0x20000000 is SIM
    // 1, while 0x80000000 gives 2, which SelectSim refuses.
    const u32 sim = ((evt[0] >> 29) & 1u) | ((evt[0] >> 30) & 2u);
    const u32 id = evt[0] & SXS_TIMER_ID_MASK;
    sxr_TakeSemaphore(g_Semaphore);
    if (!SelectSim(sim)) {
        sxr_ReleaseSemaphore(g_Semaphore);
        return;
    }
    pSimCtx->RecMsg = nullptr;
    PrepareBuffer(true);
    sim_Parse(id);
}

const sxs_TaskParse_t sim_TaskParse{sim_Init, sim_ParseMsg, sim_ParseEvt, SIM_MBX};

void sim_ReleaseResource()
{
    // The context is tidied before the semaphore is released, because the next holder may move
    // pSimCtx at once.
    pSimCtx->PtRxBuffer = nullptr;
    pSimCtx->LogicalChannel = 0;
    sxr_ReleaseSemaphore(g_Semaphore);
}

// size counts the body only. The whole block is zeroed, so fields a caller leaves unset read as 0.
void* sim_NewMessage(u32 id, u32 size)
{
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + size, SXR_POOL_IDX);
    std::memset(msg, 0, sizeof(MsgHead_t) + size);
    static_cast<MsgHead_t*>(msg)->Id = id;
    static_cast<MsgHead_t*>(msg)->SimId = pSimCtx->SimId;
    return msg;
}

void sim_Post(void* msg, u8 mbx)
{
    sxr_Send(msg, mbx, 0);
}

// This may be called twice: the pointer is null afterwards, and a null one is skipped.
void sim_FreeRecMsg()
{
    if (pSimCtx->RecMsg != nullptr) { _sxr_HFree(&pSimCtx->RecMsg); }
    pSimCtx->RecMsg = nullptr;
}

void sim_SendStatusErrorInd(u8 error)
{
    void* msg = sim_NewMessage(SIM_STATUS_ERROR_IND, sizeof(sim_StatusErrorInd_t));
    sim_Body<sim_StatusErrorInd_t>(msg)->StatusError = error;
    sim_Post(msg, SIM_API_MBX);
}

void sim_SendResetCnf(u8 result, u8 sw1, u8 sw2, const u8* data, u16 length, u8 usimFlag)
{
    void* msg = sim_NewMessage(SIM_RESET_CNF, sizeof(sim_ResetCnf_t));
    sim_ResetCnf_t* cnf = sim_Body<sim_ResetCnf_t>(msg);
    cnf->ResetResult = result;
    cnf->Sw1 = sw1;
    cnf->Sw2 = sw2;
    // Data longer than the field is cut, and without data the field stays zero.
    if (data != nullptr) { std::memcpy(cnf->Data, data, std::min<u16>(length, sizeof cnf->Data)); }
    cnf->UsimFlag = usimFlag;
    sim_Post(msg, SIM_API_MBX);
}

void sim_StartStatusTimer(u32 ticks)
{
    // The timer's identifier carries the SIM index, which sim_ParseEvt unpacks when it expires.
    sxs_StartTimer(ticks, sxs_TimerIdForSim(SIM_STATUS_TIMER_EXP, pSimCtx->SimId), nullptr, TRUE, SIM_MBX);
}

void sim_StopStatusTimer()
{
    (void)sxs_StopTimer(sxs_TimerIdForSim(SIM_STATUS_TIMER_EXP, pSimCtx->SimId), nullptr, SIM_MBX);
}

void sim_ReplayMemorised()
{
    if (pSimCtx->MemMsg == nullptr) { return; }
    void* msg = pSimCtx->MemMsg;
    // Cleared before posting, so the kept request is sent once and then belongs to the mailbox.
    pSimCtx->MemMsg = nullptr;
    sim_Post(msg, SIM_MBX);
}

void sim_BuildAnswerMessage()
{
    sim_Data_t& c = *pSimCtx;
    const Instruction_t& cur = c.CurrentInstruction;
    void* msg = sim_NewMessage(c.ResponseId, SIM_CNF_BLOCK_SIZE - sizeof(MsgHead_t));
    u8* body = sim_Body<u8>(msg);
    u8 sw1 = cur.Sw1;
    const u8 sw2 = cur.Sw2;
    // 91 1A, for example, reaches any other mailbox as 90 00.
    if (sw1 == 0x91 && c.SrcMbx != SIM_API_MBX) {
        // Only the stack interface task acts on a pending proactive command.
        sw1 = 0x90;
        body[1] = 0x00;
    } else {
        body[1] = sw2;
    }
    body[0] = sw1;
    // Without a data pointer n is 0, whatever the count says, so the copies below never read from
    // null.
    const u16 n = std::min<u16>(c.PtRxDataCnf != nullptr ? c.NbRxDataCnf : 0, kMaxCnfData);
    if (c.ResponseId == SIM_ENVELOPE_CNF) {
        sim_EnvelopeCnf_t* cnf = sim_Body<sim_EnvelopeCnf_t>(msg);
        // Envelope data counts as a response only if the last command sent was not the envelope
        // itself but a follow-up that fetched its answer.
        const bool withResponse = c.MainInstruction.Ins != cur.Ins && (cur.Sw1 == 0x90 || cur.Sw1 == 0x91);
        if (withResponse && n > 0) {
            cnf->NbByte = static_cast<u8>(std::min<u16>(n, sizeof cnf->EnvelopeData));
            std::memcpy(cnf->EnvelopeData, c.PtRxDataCnf, cnf->NbByte);
        }
    } else if (c.ResponseId == SIM_SEND_CMD_CNF) {
        sim_SendCmdCnf_t* cnf = sim_Body<sim_SendCmdCnf_t>(msg);
        const u16 m = std::min<u16>(n, sizeof cnf->Data);
        if (m > 0) { std::memcpy(cnf->Data, c.PtRxDataCnf, m); }
        cnf->len = m;
    } else if (c.CnfWithFile) {
        sim_CnfWithFile_t* cnf = sim_Body<sim_CnfWithFile_t>(msg);
        cnf->File = c.RequestFile;
        if (n > 0) { std::memcpy(cnf->Data, c.PtRxDataCnf, n); }
        // Seek all also reports its number of bytes, in the last byte of the body.
        if (c.ResponseId == SIM_SEEK_ALL_CNF) { body[SIM_CNF_BLOCK_SIZE - sizeof(MsgHead_t) - 1] = static_cast<u8>(n); }
    } else if (n > 0) {
        std::memcpy(sim_Body<sim_Cnf_t>(msg)->Data, c.PtRxDataCnf, n);
    }
    if (c.RecMsg == nullptr) { sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), "SIM: answer 0x%08X without its request", static_cast<unsigned>(c.ResponseId)); }
    sim_FreeRecMsg();
    // A failed operation is reported with the card's own status: no file contents are made up
    // and no failed update is confirmed.
    sim_Post(msg, c.SrcMbx);
}
