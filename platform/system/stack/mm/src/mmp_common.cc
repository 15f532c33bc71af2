// GMM's common procedures, the network's commands during a procedure and while registered:
// authentication and ciphering (through the SIM or USIM, the key and algorithm then given to
// LLC), identification, P-TMSI reallocation, the network's information, and the GPRS test mode
// of a test SIM's protocol. None changes the machine's state but an authentication reject.
#include <cstring>

#include "cod_mm_dl_msgs.h"
#include "cod_mm_ul_msgs.h"
#include "itf_llc.h"
#include "itf_rlu.h"
#include "mm_access.h"
#include "mm_coord.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "mmp_common.h"
#include "mmp_proc.h"
#include "sim_task.h"
#include "sxr_mem.h"

extern "C" {
const OutEvtDsc_t mm_ORluTestModeReq{RLU_TESTMODE_REQ, 0, sizeof(rlu_TestModeReq_t), "RLU_TESTMODE_REQ"};
const OutEvtDsc_t mm_OGprsTestModeInd{MMP_GPRS_TESTMODE_IND, 0, sizeof(mmp_GprsTestModeInd_t), "MMP_GPRS_TESTMODE_IND"};
}

namespace {

constexpr u8 kPdGmm = 8;
constexpr u8 kTypePTmsiReallocComplete = 0x11;
constexpr u8 kCauseMacFailure = 20;
constexpr u8 kCauseSynchFailure = 21;
constexpr u8 kCauseBadIe = 96;
constexpr u8 kUmtsSuccess = 0xDB;
constexpr u8 kUmtsSynchFailure = 0xDC;
constexpr u8 kIdImeisv = 3;
constexpr u8 kIdTmsi = 4;
constexpr u8 kReadyDeactivated = 7;
// Action of an answer: READY started when sent, unless the network forced STANDBY.
constexpr u8 kActionAnswer = 2;
// Action of a completion: reported once sent; READY not started when the network forced STANDBY
// or deactivated the READY timer.
constexpr u8 kActionCompleteStandby = 11;

using mm_access::Ctx;
using mm_access::Mmp;
using mm_access::Sim;
using mm_access::Usim;
bool RrSuspended() { return (Mmp().FlagsSusp & MMP_SUSP_RR) != 0; }
u8 State() { return mmp_Fsm[Ctx().SimId].CurState & FSM_STATE_MASK; }

u8 AnswerAction(u8 forceToStdby) { return forceToStdby != 0 ? 0 : kActionAnswer; }

template <typename Encode, typename Msg>
void SendGmm(Encode encode, const Msg& msg, u8 action)
{
    u8* out = mmp_PrepGmm();
    if (out == nullptr) { return; }
    (void)mmp_CheckEncode(encode(out, 0, &msg), action, MMP_SYNCH_COMPLETE);
}

void SendFailure(u8 cause, const u8* auts, u8 action)
{
    c_AUTHENTICATION_AND_CIPHERING_FAILURE f{};
    f.GmmCause = cause;
    if (auts != nullptr) {
        f.Para_Present = true;
        std::memcpy(f.AuthCiphFailure_Para.value, auts, 14);
        f.AuthCiphFailure_Para.usedBits = 14 * 8;
    }
    SendGmm(ENCODE_c_AUTHENTICATION_AND_CIPHERING_FAILURE, f, action);
}

// The response: RES (or SRES) when the network authenticated, IMEISV when it asked for it.
void SendResponse(const c_AUTHENTICATION_AND_CIPHERING_REQUEST& req, const u8* res, u8 resLen, u8 action)
{
    c_AUTHENTICATION_AND_CIPHERING_RESPONSE rsp{};
    rsp.ACReferencNumber = req.ACReferenceNumber;
    if (res != nullptr) {
        rsp.AuthParamResp_Present = 1;
        std::memcpy(rsp.AuthParamResp, res, 4);
        if (resLen > 4) {
            rsp.AuthParamResp_Ext_Present = 1;
            std::memcpy(rsp.AuthParamResp_Ext.value, res + 4, static_cast<size_t>(resLen - 4));
            rsp.AuthParamResp_Ext.usedBits = (resLen - 4) * 8;
        }
    }
    if ((req.IMEISVRequest.IMEISVRequestValue & 0x07) == 1) {
        rsp.IMEISV_Present = 1;
        (void)mm_AnswerIdReq(kIdImeisv, rsp.IMEISV);
    }
    SendGmm(ENCODE_c_AUTHENTICATION_AND_CIPHERING_RESPONSE, rsp, action);
}

// LLC's ciphering: Flags bit 0 takes Kc, bit 1 the algorithm.
void SendCiphParam(const u8* kc, u8 algo)
{
    if (!mmp_PrepMsg(&mm_OLlcCiphParamInd, 0)) { return; }
    llc_CiphParamInd_t ind{};
    ind.Flags = kc != nullptr ? 3 : 2;
    if (kc != nullptr) { std::memcpy(ind.Kc, kc, sizeof ind.Kc); }
    ind.CiphAlgo = algo;
    std::memcpy(mm_OutBody(), &ind, sizeof ind);
    mm_SendMsg(MM_LLC_MBX);
}

// A 3G answer: 0xDB and RES, CK, IK and, when the card gives it, Kc as length-value elements;
// 0xDC and AUTS. FALSE when the answer cannot be read.
bool UmtsAnswer(const c_AUTHENTICATION_AND_CIPHERING_REQUEST& req, const sim_Cnf_t& cnf, u8 action)
{
    const u8* at = cnf.Data;
    const u8* end = cnf.Data + sizeof cnf.Data;
    if (at[0] == kUmtsSynchFailure) {
        if (at[1] != 14) { return false; }
        SendFailure(kCauseSynchFailure, &at[2], action);
        return true;
    }
    if (at[0] != kUmtsSuccess) { return false; }
    ++at;
    const u8* fields[4] = {};
    u8 lens[4] = {};
    for (int i = 0; i < 4 && at < end; ++i) {
        if (at[0] > end - at - 1) { return false; }
        lens[i] = at[0];
        fields[i] = at + 1;
        at += 1 + at[0];
    }
    if (lens[0] < 4 || lens[0] > 16 || lens[1] != 16 || lens[2] != 16) { return false; }
    u8 kc[8];
    if (lens[3] == 8) {
        std::memcpy(kc, fields[3], 8);
    } else {
        // c3 of TS 33.102 6.8.1.2: the GSM key from the UMTS keys.
        for (int i = 0; i < 8; ++i) { kc[i] = fields[1][i] ^ fields[1][i + 8] ^ fields[2][i] ^ fields[2][i + 8]; }
    }
    mmp_Ctxt_t& p = Mmp();
    p.LastRand[0] = 16;
    std::memcpy(&p.LastRand[1], req.AuthenticationParameterRAND, 16);
    p.LastRes[0] = lens[0];
    std::memcpy(&p.LastRes[1], fields[0], lens[0]);
    SendResponse(req, fields[0], lens[0], action);
    SendCiphParam(kc, req.CipheringAlgorithm.AlgoType);
    return true;
}

bool RepeatedChallenge(const c_AUTHENTICATION_AND_CIPHERING_REQUEST& req)
{
    const mmp_Ctxt_t& p = Mmp();
    return Usim() && req.AuthenticationParameterAUTN_Present && p.LastRand[0] == 16 &&
           std::memcmp(&p.LastRand[1], req.AuthenticationParameterRAND, 16) == 0;
}

// The identity a GMM IDENTITY REQUEST asks for: type 4 is the P-TMSI here, not the CS TMSI.
u8 Identity(u8 type, u8* out)
{
    if (type != kIdTmsi) { return mm_AnswerIdReq(type, out); }
    if (!mmp_PTmsiValid()) { return 0; }
    out[0] = 0xF4;
    std::memcpy(&out[1], Sim().PTmsi, 4);
    return 40;
}

}  // namespace

extern "C" u8 mmp_AuthCiphReq(void)
{
    if (RrSuspended()) { return 0; }
    mmp_Ctxt_t& p = Mmp();
    if (p.CurProc == MMP_CUR_PROC_DETACH && (p.DetachStuff & 0x0F) == MMP_DET_POWER_OFF) { return 0; }
    const c_AUTHENTICATION_AND_CIPHERING_REQUEST& req = Ctx().IRadioMsg->Data.fld_c_AUTHENTICATION_AND_CIPHERING_REQUEST;
    mmp_HdleForceToStdby(req.ForceToStdby);
    const u8 action = AnswerAction(req.ForceToStdby);
    if (req.GPRSCipheringKeySequence_Present) { Sim().GPRSCKSN = req.GPRSCipheringKeySequence & 0x07; }
    if (!req.AuthenticationParameterRAND_Present) {
        // Ciphering alone: the algorithm changes, the key stays.
        SendResponse(req, nullptr, 0, action);
        SendCiphParam(nullptr, req.CipheringAlgorithm.AlgoType);
        return 0;
    }
    // The network repeating its challenge (a lost answer) is answered without running the USIM
    // again, which would see a replayed sequence number.
    if (RepeatedChallenge(req)) {
        SendResponse(req, &p.LastRes[1], p.LastRes[0], action);
        return 0;
    }
    const bool withAutn = Usim() && req.AuthenticationParameterAUTN_Present;
    void* answer = mm_AuthenticationReq(Sim().GPRSCKSN, req.AuthenticationParameterRAND,
                                        withAutn ? req.AuthenticationParameterAUTN : nullptr, FALSE);
    const sim_Cnf_t* cnf = answer != nullptr ? reinterpret_cast<const sim_Cnf_t*>(static_cast<MsgHead_t*>(answer) + 1) : nullptr;
    if (cnf == nullptr || cnf->Sw1 != 0x90) {
        // The card refused the network (a wrong MAC) or could not answer: a USIM's answer says
        // so; a SIM has no failure to send and the network's timer runs out.
        sxs_fprintf(MM_TRC_ERR, "MM: GPRS authentication failed on the card");
        if (Usim()) { SendFailure(kCauseMacFailure, nullptr, action); }
    } else if (withAutn) {
        if (!UmtsAnswer(req, *cnf, action)) { SendFailure(kCauseMacFailure, nullptr, action); }
    } else {
        // SIM: SRES then Kc; a USIM's GSM context: 4, SRES, 8, Kc.
        const u8* sres = Usim() ? &cnf->Data[1] : &cnf->Data[0];
        SendResponse(req, sres, 4, action);
        SendCiphParam(Usim() ? &cnf->Data[6] : &cnf->Data[4], req.CipheringAlgorithm.AlgoType);
    }
    if (answer != nullptr) { _sxr_HFree(&answer); }
    return 0;
}

extern "C" u8 mmp_AuthCiphRej(void)
{
    mmp_ResetGprsLociPar(MM_RAUP_RA_NA, true);
    mmc_mmpAuthAndCiphRej();
    mmp_SndRauStatus(MMP_STA_SIM_INVALID, 0, 0, nullptr);
    mmp_InvalidSim();
    mmp_StopAllTimers();
    return MMP_NULL;
}

extern "C" u8 mmp_IdReq(void)
{
    if (RrSuspended()) { return 0; }
    const c_PIDENTITY_REQUEST& req = Ctx().IRadioMsg->Data.fld_c_PIDENTITY_REQUEST;
    mmp_HdleForceToStdby(req.ForceToStdby);
    c_PIDENTITY_RESPONSE rsp{};
    rsp.MSId.usedBits = Identity(req.IdType & 0x07, rsp.MSId.value);
    if (rsp.MSId.usedBits == 0) {
        mmp_SendGmmStatus(kCauseBadIe);
        return 0;
    }
    // An answer within a procedure belongs to it; otherwise it is MM signalling of its own.
    u8 action = AnswerAction(req.ForceToStdby);
    if (!(State() == MMP_PIP && Mmp().CurProc != MMP_CUR_PROC_NONE)) { action |= MMP_ACTION_REQUEST; }
    SendGmm(ENCODE_c_PIDENTITY_RESPONSE, rsp, action);
    return 0;
}

extern "C" u8 mmp_TmsiReallocCmd(void)
{
    if (RrSuspended()) { return 0; }
    const c_PTMSI_REALLOCATION_COMMAND& cmd = Ctx().IRadioMsg->Data.fld_c_PTMSI_REALLOCATION_COMMAND;
    mmp_Ctxt_t& p = Mmp();
    if ((cmd.AllocPTMSI[0] & 0x07) != kIdTmsi) {
        mmp_SendGmmStatus(kCauseBadIe);
        return 0;
    }
    std::memcpy(Sim().RAI, cmd.RAI, sizeof Sim().RAI);
    std::memcpy(p.OldPTmsi, Sim().PTmsi, sizeof p.OldPTmsi);
    std::memcpy(Sim().PTmsi, &cmd.AllocPTMSI[1], sizeof Sim().PTmsi);
    if (cmd.PTMSISign_Present) { std::memcpy(Sim().PTmsiSign, cmd.PTMSISign, sizeof Sim().PTmsiSign); }
    mmp_WriteLociGprs();
    mmp_DeriveTlli(p.Tlli, MMP_TLLI_LOCAL);
    mmp_HdleForceToStdby(cmd.ForceToStdby);
    u8* out = mmp_PrepGmm();
    if (out == nullptr) { return 0; }
    out[0] = kPdGmm;
    out[1] = kTypePTmsiReallocComplete;
    const bool standby = cmd.ForceToStdby != 0 || p.ReadyTim.Unit == kReadyDeactivated;
    (void)mmp_CheckEncode(16, standby ? kActionCompleteStandby : MMP_ACTION_COMPLETE, MMP_SYNCH_COMPLETE);
    return 0;
}

extern "C" u8 mmp_GmmInfo(void)
{
    if (State() == MMP_PIP && Mmp().CurProc == MMP_CUR_PROC_DETACH) { return 0; }
    mm_HdleInformation();
    return 0;
}

extern "C" u8 mmp_TestModeCmd(void)
{
    const c_GPRS_TEST_MODE_CMD& cmd = Ctx().IRadioMsg->Data.fld_c_GPRS_TEST_MODE_CMD;
    if ((cmd.PduDesc[0] & 0x80) == 0) { return 0; }
    const rlu_TestModeReq_t req{static_cast<u16>((cmd.PduDesc[0] & 0x0F) << 8 | cmd.PduDesc[1]),
                                static_cast<u8>(cmd.ModeFlag & 0x01), static_cast<u8>((cmd.ModeFlag >> 1) & 0x07)};
    if (mmp_PrepMsg(&mm_ORluTestModeReq, 0)) {
        std::memcpy(mm_OutBody(), &req, sizeof req);
        mm_SendMsg(MM_RLU_MBX);
    }
    if (mmp_PrepMsg(&mm_OGprsTestModeInd, 0)) {
        std::memcpy(mm_OutBody(), &req, sizeof req);
        mm_SendMsg(MM_API_MBX);
    }
    return 0;
}
