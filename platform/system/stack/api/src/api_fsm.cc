// The stack interface task's state machine: one common state whose handlers serve what needs
// more than a relabel (stack start and stop, SIM open and close, IMEI, packet attach and detach,
// flow control, the debug spy). Every handler stays in the state.
#include <cstring>

#include "api_cap.h"
#include "api_internal.h"
#include "pal_imei.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"

const OutEvtDsc_t api_oStkStartReq{STK_START_REQ, 0, sizeof(stk_StartReq_t), "STK_START_REQ"};
const OutEvtDsc_t api_oStkStopReq{STK_STOP_REQ, 0, 1, "STK_STOP_REQ"};
const OutEvtDsc_t api_oStkSimOpenInd{STK_SIM_OPEN_IND, 0, STK_SIM_OPEN_IND_SIZE, "STK_SIM_OPEN_IND"};
const OutEvtDsc_t api_oStkSimClosedInd{STK_SIM_CLOSED_IND, 0, 0, "STK_SIM_CLOSED_IND"};
const OutEvtDsc_t api_oStopCnf{API_STOP_CNF, 0, sizeof(api_StopCnf_t), "API_STOP_CNF"};
const OutEvtDsc_t api_oImeiInd{API_IMEI_IND, 0, sizeof(api_ImeiInd_t), "API_IMEI_IND"};
const OutEvtDsc_t api_oSimCloseCnf{API_SIM_CLOSE_CNF, 0, 0, "API_SIM_CLOSE_CNF"};
const OutEvtDsc_t api_oSimPowerOffReq{SIM_POWER_OFF_REQ, 0, 1, "SIM_POWER_OFF_REQ"};
const OutEvtDsc_t api_oStartStackErr{API_START_STACK_ERR, 0, 0, "API_START_STACK_ERR"};
const OutEvtDsc_t api_oMmpAttachReq{MMP_ATTACH_REQ, 0, 1, "MMP_ATTACH_REQ"};
const OutEvtDsc_t api_oMmpDetachReq{MMP_DETACH_REQ, 0, 1, "MMP_DETACH_REQ"};
const OutEvtDsc_t api_oSysCtrInd{API_SYS_CTR_IND, 0, sizeof(api_SysCtrInd_t), "API_SYS_CTR_IND"};

namespace {

// 2457 ticks in 150 ms make a tick of about 61 microseconds.
constexpr u32 kSimOpenDelayTicks = 2457;   // 150 ms
// StopReq clears these three bits and StkStopCnf collects them again; masking with this constant
// leaves the other bits of Flags alone.
constexpr u8 kStopBits = API_STOP_MM_CS | API_STOP_MM_PS | API_STOP_RR;
constexpr u8 kDefaultAttachType = 1;

api_Ctxt_t& Ctx() { return *pAPIData; }
u8* RecBody() { return api_Body(Ctx().RecMsg); }

// MM confirms a SIM close once for each of its two machines, so the close is over only when both
// flags are down.
bool ClosePending(const api_Ctxt_t& c) { return c.bWaitingMMSimCloseCnf || c.bWaitingMMPSimCloseCnf; }

// Keeps the received message until the SIM close ends; a newer one of the same kind replaces it.
void Hold(void*& slot)
{
    api_Ctxt_t& c = Ctx();
    if (slot != nullptr) {
        sxs_fprintf(API_TRC | SXS_TRC_LEVEL(1), "API: %s held again, the older one dropped", c.IEvtDsc->Name);
        _sxr_HFree(&slot);
    }
    // The link gives the slot its own claim on the message beyond the present handling.
    // StkSimCloseCnf ends that claim later, by freeing the message or by sending it on.
    sxr_Link(c.RecMsg);
    slot = c.RecMsg;
    sxs_fprintf(API_TRC | SXS_TRC_LEVEL(2), "API: %s held until the SIM close ends", c.IEvtDsc->Name);
}

void SendEmpty(const OutEvtDsc_t& dsc, u8 mbx)
{
    api_PrepMsg(dsc, 0);
    api_SendMsg(mbx);
}

// The descriptor has to declare a body of at least one byte, since a DataLen of 0 makes
// api_PrepMsg take the size from it.
void SendByte(const OutEvtDsc_t& dsc, u8 value, u8 mbx)
{
    api_PrepMsg(dsc, 0);
    api_Body(Ctx().OutMsg)[0] = value;
    api_SendMsg(mbx);
}

// Taking a pointer rather than reading RecMsg lets the same code serve an indication just received
// and one held during a SIM close.
void SendSimOpen(const u8* openInd)
{
    api_PrepMsg(api_oStkSimOpenInd, 0);
    std::memcpy(api_Body(Ctx().OutMsg), openInd, sizeof(api_SimOpenInd_t));
    api_SendMsg(API_MM_MBX);
}

u8 StartReq()
{
    api_Ctxt_t& c = Ctx();
    if (!api_RecHolds(sizeof(api_StartReq_t))) { return 0; }
    if (ClosePending(c)) {
        Hold(c.pSavedStkStartReq);
        return 0;
    }
    api_StartReq_t req;
    std::memcpy(&req, RecBody(), sizeof req);
    u8 bands = req.Band == 0 ? API_DEFAULT_BANDS : req.Band;
    // R-GSM includes E-GSM and P-GSM, E-GSM includes P-GSM.
    if (bands & API_BAND_RGSM900) {
        // A request for R-GSM alone thus ends with all three 900 MHz bits set, and one for E-GSM
        // alone with two.
        bands |= API_BAND_EGSM900 | API_BAND_PGSM900;
    } else if (bands & API_BAND_EGSM900) {
        bands |= API_BAND_PGSM900;
    }
    api_ComputeMsNwkCap();
    // A result of 0 ends the request here, and no STK_START_REQ goes to MM.
    if (api_ComputeMsRACap(bands) == 0) { return 0; }
    // A request without bands passes 0 on to MM, although the capability above was computed from
    // the default bands.
    const stk_StartReq_t out{req.Band == 0 ? u8{0} : bands, {req.Plmn[0], req.Plmn[1], req.Plmn[2]}, req.bLockArf};
    api_PrepMsg(api_oStkStartReq, 0);
    std::memcpy(api_Body(c.OutMsg), &out, sizeof out);
    api_SendMsg(API_MM_MBX);
    return 0;
}

u8 StopReq()
{
    api_Ctxt_t& c = Ctx();
    if (!api_RecHolds(sizeof(api_StopReq_t))) { return 0; }
    // Clearing the bits before MM is asked keeps confirmations of an earlier stop from counting
    // towards this one.
    c.Flags &= static_cast<u8>(~kStopBits);
    c.bPowerOffWhenStop = RecBody()[0] != 0;
    c.StopResult = {API_DETACH_NONE, API_DETACH_NONE};
    SendByte(api_oStkStopReq, 1, API_MM_MBX);
    return 0;
}

// MM stops both of its machines first, then RR; only then does the framework hear the stop,
// with what MM's confirmations said of the detaches.
u8 StkStopCnf()
{
    api_Ctxt_t& c = Ctx();
    if (!api_RecHolds(sizeof(u8))) { return 0; }
    const u8 cnf = RecBody()[0] & kStopBits;
    // A confirmation of a single byte is accepted too; the detach results are read only when the
    // body is long enough to hold them.
    if (api_RecHolds(sizeof(stk_StopCnf_t))) {
        stk_StopCnf_t mm;
        std::memcpy(&mm, RecBody(), sizeof mm);
        if (cnf & API_STOP_MM_CS) { c.StopResult.ImsiDetach = mm.ImsiDetach; }
        if (cnf & API_STOP_MM_PS) { c.StopResult.GprsDetach = mm.GprsDetach; }
    }
    c.Flags |= cnf;
    // After the first MM confirmation one bit is missing and nothing is sent; after the second the
    // two match and RR is told to stop. RR's own confirmation then sets the third bit, so the
    // comparison fails and the request is not repeated.
    if ((c.Flags & kStopBits) == (API_STOP_MM_CS | API_STOP_MM_PS)) {
        SendByte(api_oStkStopReq, 1, API_RR_MBX);
        if (c.bPowerOffWhenStop) { SendByte(api_oSimPowerOffReq, API_MBX, API_SIM_MBX); }
    }
    // The test looks at this confirmation, not at the collected Flags, so the framework is
    // answered when RR itself reports.
    if (cnf & API_STOP_RR) {
        api_PrepMsg(api_oStopCnf, 0);
        std::memcpy(api_Body(c.OutMsg), &c.StopResult, sizeof c.StopResult);
        api_SendMsg(API_CFW_MBX);
    }
    return 0;
}

u8 ImeiReq()
{
    api_Ctxt_t& c = Ctx();
    const u8* imeisv = pal_GetImei(static_cast<u8>(c.SimId));
    // BCD as in a mobile identity: digit 1 in the high half of octet 0, then two digits an
    // octet, low half first.
    u8 digits[16];
    digits[0] = static_cast<u8>(imeisv[0] >> 4);
    // Digit 1 of the array is the low half of octet 1, digit 2 its high half, digit 3 the low half
    // of octet 2, and digit 15 the low half of octet 8. pal_GetImei therefore has to supply nine
    // octets.
    for (u8 i = 1; i < 16; ++i) {
        const u8 octet = imeisv[(i + 1) / 2];
        digits[i] = static_cast<u8>((i & 1) ? octet & 0x0F : octet >> 4);
    }
    api_PrepMsg(api_oImeiInd, 0);
    std::memcpy(api_Body(c.OutMsg), digits, sizeof digits);
    api_SendMsg(API_CFW_MBX);
    return 0;
}

u8 SimOpenInd()
{
    api_Ctxt_t& c = Ctx();
    if (!api_RecHolds(sizeof(api_SimOpenInd_t))) { return 0; }
    if (ClosePending(c)) {
        Hold(c.pSavedSimOpenInd);
        return 0;
    }
    // MM reads the card's files next: give the SIM task time to finish its start-up.
    sxr_Sleep(kSimOpenDelayTicks);
    SendSimOpen(RecBody());
    return 0;
}

u8 SimCloseInd()
{
    api_Ctxt_t& c = Ctx();
    SendEmpty(api_oStkSimClosedInd, API_MM_MBX);
    // Both flags go up together, and until both confirmations arrive StartReq and SimOpenInd hold
    // their messages instead of acting on them.
    c.bWaitingMMSimCloseCnf = true;
    c.bWaitingMMPSimCloseCnf = true;
    return 0;
}

u8 StkSimCloseCnf()
{
    api_Ctxt_t& c = Ctx();
    if (!api_RecHolds(sizeof(stk_SimCloseCnf_t))) { return 0; }
    if (!ClosePending(c)) {
        sxs_fprintf(API_TRC | SXS_TRC_LEVEL(1), "API: SIM close confirmation without a SIM close, ignored");
        return 0;
    }
    // Byte 1 of the body names the confirming machine; a value other than API_STOP_MM_CS counts as
    // the GPRS one.
    if (RecBody()[1] == API_STOP_MM_CS) {
        c.bWaitingMMSimCloseCnf = false;
    } else {
        c.bWaitingMMPSimCloseCnf = false;
    }
    if (ClosePending(c)) { return 0; }
    SendEmpty(api_oSimCloseCnf, API_CFW_MBX);
    SendEmpty(api_oStkSimClosedInd, API_RR_MBX);
    // The held open indication goes straight to MM, ahead of the held start request, which takes
    // another turn through this task's mailbox.
    if (c.pSavedSimOpenInd != nullptr) {
        SendSimOpen(api_Body(c.pSavedSimOpenInd));
        _sxr_HFree(&c.pSavedSimOpenInd);
        c.pSavedSimOpenInd = nullptr;
    }
    if (c.pSavedStkStartReq != nullptr) {
        // Posting the request back to this task runs StartReq afresh, now with no close pending.
        // The message leaves with the send, so the slot is cleared without freeing it.
        sxr_Send(c.pSavedStkStartReq, API_MBX, 0);
        c.pSavedStkStartReq = nullptr;
    }
    return 0;
}

u8 DbgInfoCmd()
{
    if (api_RecHolds(sizeof(api_DbgInfoCmd_t))) { api_SetDebugMode(RecBody()[0] != 0 ? TRUE : FALSE); }
    return 0;
}

u8 PsAttachReq()
{
    if (!api_RecHolds(1)) { return 0; }
    u8 type = RecBody()[0];
    // Only the low three bits are judged: 5 is replaced by 1, while 11 passes unchanged because
    // its low bits give 3.
    if ((type & 7) >= 4) {
        sxs_fprintf(API_TRC | SXS_TRC_LEVEL(1), "API: attach type %u replaced by 1", type);
        type = kDefaultAttachType;
    }
    SendByte(api_oMmpAttachReq, type, API_MM_MBX);
    return 0;
}

u8 PsDetachReq()
{
    if (!api_RecHolds(1)) { return 0; }
    u8 type = 0;
    // Only a test network chooses the detach type; otherwise a normal detach.
    if (api_CheckCurrentSimTestSim()) {
        type = RecBody()[0];
        if (type > 3) {
            sxs_fprintf(API_TRC | SXS_TRC_LEVEL(1), "API: detach type %u replaced by 0", type);
            type = 0;
        }
    }
    SendByte(api_oMmpDetachReq, type, API_MM_MBX);
    return 0;
}

u8 UlCongestInd()
{
    if (!api_RecHolds(1)) { return 0; }
    SendByte(api_oSysCtrInd, RecBody()[0] == 1 ? API_SYS_CTR_CONGESTED : API_SYS_CTR_RELEASED, API_CFW_MBX);
    return 0;
}

u8 MemAlertExp()
{
    api_TrsMemoryAlert(0);
    return 0;
}

}  // namespace

// Traced with a running count, nothing else (the quality report request is relayed to RR
// before the machine is asked).
u8 api_DoNothing()
{
    // The count is static, so it runs on across both SIMs and all the events bound to this
    // handler.
    static u32 count = 0;
    ++count;
    sxs_fprintf(API_TRC | SXS_TRC_LEVEL(3), "API: %s ignored (%u)", pAPIData->IEvtDsc->Name, static_cast<unsigned>(count));
    return 0;
}

namespace {

const FsmEvtFunc_t kGene[] = {
    {&api_iStartReq, StartReq},
    {&api_iStopReq, StopReq},
    {&api_iStkStopCnf, StkStopCnf},
    {&api_iImeiReq, ImeiReq},
    {&api_iSimOpenInd, SimOpenInd},
    {&api_iSimCloseInd, SimCloseInd},
    {&api_iStkSimCloseCnf, StkSimCloseCnf},
    {&api_iDbgInfoCmd, DbgInfoCmd},
    {&api_iPsAttachReq, PsAttachReq},
    {&api_iPsDetachReq, PsDetachReq},
    {&api_iSmsPPSendReq, api_SmsPPSendReq},
    {&api_iSmsPPAckReq, api_SmsPPAckReq},
    {&api_iSmsPPErrorReq, api_SmsPPErrorReq},
    {&api_iSmsPPReceiveInd, api_SmsPPReceiveInd},
    {&api_iSmsPPAckInd, api_SmsPPAckInd},
    {&api_iSmsPPErrorInd, api_SmsPPErrorInd},
    {&api_iUlCongestInd, UlCongestInd},
    {&api_iMemAlertExp, MemAlertExp},
    {&api_iQualReportReq, api_DoNothing},
    {&api_iPsDataReq, api_DoNothing},
};

}  // namespace

// The table has one state and names no successor, which fits handlers that return 0 on each of
// their paths.
constexpr FsmState_t Api_FSM[1] = {fsm_State("Api_Gene", kGene, fsm_Next())};
static_assert(fsm_NextWithin(Api_FSM));
