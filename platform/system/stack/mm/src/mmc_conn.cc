// MM connections: IMSI detach, CM service request, paging response, their activation, and the
// confirmations of a stop or SIM close that waited for the procedure's end.
#include <cstring>

#include "api_msg.h"
#include "cod_mm_ul_msgs.h"
#include "itf_il.h"
#include "mm_access.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "mmc_proc.h"

extern "C" {
// Builds the messages that ask for a connection or end the attachment, and reports the outcome to
// whoever waits for it. A message goes through mmc_CheckEncode, either to open an RR connection or
// as data on one that is up; for a granted request, mmc_ActivateCnx counts the connection and
// tells the requester. CurPDTI and CurProc carry the request from call to call, and StopDetach
// carries the fate of the detach from mmc_ImsiDetach to mmc_SdStopCnf.
const OutEvtDsc_t mm_OEstabCnf{MM_ESTAB_CNF, 0, sizeof(mm_PDTIInd_t), "MM_ESTAB_CNF"};
const OutEvtDsc_t mm_OReestabCnf{MM_REESTAB_CNF, 0, sizeof(mm_NoBody_t), "MM_REESTAB_CNF"};
const OutEvtDsc_t mm_OReestabErr{MM_REESTAB_ERR, 0, sizeof(mm_NoBody_t), "MM_REESTAB_ERR"};
const OutEvtDsc_t mm_OPagingBeginInd{MM_PAGINGD_BEGIN_IND, 0, sizeof(mm_NoBody_t), "MM_PAGINGD_BEGIN_IND"};
const OutEvtDsc_t mm_OStkStopCnf{STK_STOP_CNF, 0, sizeof(stk_StopCnf_t), "STK_STOP_CNF"};
const OutEvtDsc_t mm_OStkSimCloseCnf{STK_SIM_CLOSE_CNF, 0, sizeof(stk_SimCloseCnf_t), "STK_SIM_CLOSE_CNF"};
}

namespace {

using mm_access::Ctx;
using mm_access::Mmc;
using mm_access::Sim;

// MM_PAGINGD_BEGIN_IND goes to CC once for each SIM.
bool g_pagingBeginSent[MM_SIM_COUNT];

void SendNoBody(const OutEvtDsc_t* dsc, u8 mbx)
{
    if (mmc_PrepMsg(dsc, false, 0)) { mm_SendMsg(mbx); }
}

}  // namespace

extern "C" void mmc_ImsiDetach(bool IsIdle)
{
    mmc_Ctxt_t& c = Mmc();
    c.Flags &= ~MMC_FLAG_ATTACHED;
    c.CurProc = MMC_PROC_DETACH;
    c.CurLocUp = MMC_LU_NONE;
    c_IMSI_DETACH_INDICATION ind{};
    ind.MsClassmark1 = Ctx().CellInd.Classmark2[0];
    ind.MobileId.usedBits = mmc_FillUpMobId(ind.MobileId.value);
    u8 encoded[COD_MM_UL_MAX_OCTETS];
    const long bits = ENCODE_c_IMSI_DETACH_INDICATION(encoded, 0, &ind);
    // Sent once the connection it opens is confirmed, or at once on a connection that is up.
    c.StopDetach = API_DETACH_NOT_SENT;
    if (IsIdle) {
        // If no connection comes, this timer's expiry ends the wait, so that a detach cannot hold
        // up a switch-off beyond the circuit-switched share of its time.
        mm_StartTimer(mm_SwitchOffBoundCs(MMC_DETACH_PERIOD), MMC_DETACH_EXP, nullptr, FALSE);
        (void)mmc_CheckEncode(bits, encoded, MMC_SEND_CONNECT, MMC_EST_OTHER);
    } else if (mmc_CheckEncode(bits, encoded, MMC_SEND_DATA, 0)) {
        c.StopDetach = API_DETACH_SENT;
    }
}

extern "C" bool mmc_PrepareCmServReq(u8 CxType, bool IsIdle)
{
    c_CM_SERVICE_REQUEST req{};
    req.ServiceType = CxType;
    req.CKSN = Sim().CKSN;
    std::memcpy(req.MsClassmark2, Ctx().CellInd.Classmark2, sizeof req.MsClassmark2);
    req.MobileId.usedBits = mmc_FillUpMobId(req.MobileId.value);
    u8 encoded[COD_MM_UL_MAX_OCTETS];
    const long bits = ENCODE_c_CM_SERVICE_REQUEST(encoded, 0, &req);
    u8 cause = MMC_EST_OTHER;
    // Tested before the PD, since an emergency call on MM_PD_CC would otherwise go out as
    // MMC_EST_CALL. CurPDTI must already name the request.
    if (CxType == MM_CALL_EMERGENCY) {
        cause = MMC_EST_EMERGENCY;
    } else if ((Mmc().CurPDTI & 0x0F) == MM_PD_CC) {
        cause = MMC_EST_CALL;
    }
    return mmc_CheckEncode(bits, encoded, IsIdle ? MMC_SEND_CONNECT : MMC_SEND_DATA, cause);
}

extern "C" void mmc_HandlePaging(bool AbortRR)
{
    mmc_Ctxt_t& c = Mmc();
    Msg_t* in = Ctx().IMsg;
    // Without an MMC_SELF_PAGING in hand, the response gives the IMSI and uses channel 0.
    const mmc_SelfPaging_t* paging = in != nullptr && il_Head(in)->Id == MMC_SELF_PAGING
                                         ? reinterpret_cast<const mmc_SelfPaging_t*>(il_Head(in) + 1)
                                         : nullptr;
    // The request being replaced is released while CurProc and CurPDTI still describe it, before
    // MMC_PROC_PAGING is set below.
    if (AbortRR) {
        mmc_AbortRr();
        if ((c.CurProc & MMC_PROC_CM) != 0 && c.CurProc != MMC_PROC_PAGING) { mmc_SendReleaseInd(c.CurPDTI, MM_REL_PAGING); }
    }
    if (!g_pagingBeginSent[Ctx().SimId]) {
        g_pagingBeginSent[Ctx().SimId] = true;
        SendNoBody(&mm_OPagingBeginInd, MM_CC_MBX);
    }
    c.CurProc = MMC_PROC_PAGING;
    c.Flags |= MMC_FLAG_STOP_T3212;
    c_PAGING_RESPONSE rsp{};
    rsp.CKSN = Sim().CKSN;
    std::memcpy(rsp.MsClassmark2, Ctx().CellInd.Classmark2, sizeof rsp.MsClassmark2);
    // The TMSI answers only when the paging was by TMSI (type 4) and a valid one is stored;
    // otherwise the IMSI does.
    const bool byTmsi = paging != nullptr && paging->IdType == 4 && std::memcmp(Sim().Tmsi, TmsiInvalid, 4) != 0;
    if (byTmsi) {
        // 0xF4 is type 4 under four filler bits; with the TMSI's four octets that makes 40 bits.
        rsp.MobileId.value[0] = 0xF4;
        std::memcpy(&rsp.MobileId.value[1], Sim().Tmsi, 4);
        rsp.MobileId.usedBits = 40;
    } else {
        rsp.MobileId.usedBits = mm_AnswerIdReq(1, rsp.MobileId.value);
    }
    // The message kept for a replaced request goes before the new one is handed over, so that a
    // resend cannot bring it back.
    mmc_FreeInitialMsg();
    u8 encoded[COD_MM_UL_MAX_OCTETS];
    const long bits = ENCODE_c_PAGING_RESPONSE(encoded, 0, &rsp);
    // The low two bits of CN are added to the paging cause: CN 2 gives MMC_EST_PAGING + 2.
    const u8 channel = paging != nullptr ? static_cast<u8>(paging->CN & 3) : 0;
    (void)mmc_CheckEncode(bits, encoded, MMC_SEND_CONNECT, static_cast<u8>(MMC_EST_PAGING + channel));
}

extern "C" void mmc_ActivateCnx(void)
{
    mmc_Ctxt_t& c = Mmc();
    (void)mm_StopTimer(MMC_T3230_EXP, nullptr);
    mmc_AddCxNb(c.CurPDTI);
    switch (c.CurProc) {
    case MMC_PROC_CMSERV:
    case MMC_PROC_CMSERV_EMG:
        if (mmc_PrepMsg(&mm_OEstabCnf, false, 0)) {
            mm_OutBody()[0] = c.CurPDTI;
            mm_SendMsg(mmc_MbxOfPdTi(c.CurPDTI));
        }
        break;
    case MMC_PROC_REESTAB:
        SendNoBody(&mm_OReestabCnf, MM_CC_MBX);
        break;
    default:
        sxs_fprintf(MM_TRC_ERR, "MM: connection activated in proc 0x%x", c.CurProc);
        // Takes back the count added above, as this procedure has no requester to confirm to.
        mmc_ReduceCxNb(c.CurPDTI);
        break;
    }
}

extern "C" u8 mmc_SdStopCnf(void)
{
    mmc_Ctxt_t& c = Mmc();
    // An IMSI attached in a cell that wants detaches owed one, whether or not it was tried.
    if (c.StopDetach == API_DETACH_NONE && (c.Flags & MMC_FLAG_ATTACHED) != 0 && (Sim().SimStatus & MM_SIM_VALID_CS) != 0 &&
        Ctx().CellInd.AttFlag != 0) {
        c.StopDetach = API_DETACH_NOT_SENT;
    }
    // MMC_FLAG_GMM_STOP_CNF holds the message back for this one call; the machine counts as
    // stopped either way.
    if ((c.Flags & MMC_FLAG_GMM_STOP_CNF) == 0 && mmc_PrepMsg(&mm_OStkStopCnf, false, 0)) {
        *reinterpret_cast<stk_StopCnf_t*>(mm_OutBody()) = {API_STOP_MM_CS, c.StopDetach, API_DETACH_NONE};
        mm_SendMsg(MM_API_MBX);
    }
    // The attached flag is cleared only now because the test for an owed detach reads it.
    c.Flags = static_cast<u16>((c.Flags | MMC_FLAG_STOPPED) & ~(MMC_FLAG_ATTACHED | MMC_FLAG_GMM_STOP_CNF));
    c.bStkStopCnfTosend = 0;
    return MMC_NULL;
}

// The SIM close is dealt with before the stop, so when both wait the stop's MMC_NULL replaces
// MMC_IDLE. With neither waiting, 0 is returned and the caller chooses the state.
extern "C" u8 mmc_SendApiCnf(void)
{
    mmc_Ctxt_t& c = Mmc();
    u8 next = 0;
    if (c.bStkSimCloseCnfToSend) {
        c.bStkSimCloseCnfToSend = 0;
        if (mmc_PrepMsg(&mm_OStkSimCloseCnf, false, 0)) {
            *reinterpret_cast<stk_SimCloseCnf_t*>(mm_OutBody()) = {1, 1};
            mm_SendMsg(MM_API_MBX);
        }
        std::memcpy(Sim().Tmsi, TmsiInvalid, sizeof Sim().Tmsi);
        // The location area code starts at octet 3; the PLMN in the first three octets stays.
        std::memcpy(&Sim().Lai[3], LaiInvalid, sizeof LaiInvalid);
        next = MMC_IDLE | FSM_RETRIEVE;
    }
    if (c.bStkStopCnfTosend) { next = mmc_SdStopCnf(); }
    mm_DelAllFLai();
    return next;
}

extern "C" void mmc_SendReestabErr(void) { SendNoBody(&mm_OReestabErr, MM_CC_MBX); }
