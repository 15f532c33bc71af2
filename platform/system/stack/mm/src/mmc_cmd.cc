// The network's MM commands on an RR connection: authentication (through the SIM, or from the
// last answer when a USIM is asked the same RAND again), identification and TMSI reallocation.
#include <cstring>

#include "cod_mm_dl_msgs.h"
#include "cod_mm_ul_msgs.h"
#include "itf_il.h"
#include "mm_access.h"
#include "mm_coord.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "mmc_proc.h"
#include "rr_evt.h"
#include "sim_file_table.h"
#include "sim_task.h"
#include "sxr_mem.h"

// Handlers that need the message's content read it from Ctx().IRadioMsg, reply through
// mmc_CheckEncode as data on the connection already up, and return the next state, 0 to stay.
// mmc_AuthReq chooses between the GSM and UMTS readings of the card's answer, and
// AuthenticationImpossible ends the procedure when there is nothing to report to the network.
// LastRand and LastRes link the calls: UmtsAnswer fills them, mmc_AuthReq replays them and
// mmc_AuthRej has them cleared.
extern "C" const OutEvtDsc_t mm_ORrKcInd{RR_KC_IND, 0, 8, "RR_KC_IND"};

namespace {

constexpr u8 kCauseMacFailure = 20;
constexpr u8 kCauseSynchFailure = 21;
constexpr u8 kCauseBadIe = 96;
constexpr u8 kUmtsSuccess = 0xDB;
constexpr u8 kUmtsSynchFailure = 0xDC;

using mm_access::Ctx;
using mm_access::Mmc;
using mm_access::Sim;
using mm_access::Usim;

void SendKc(const u8* kc)
{
    if (!mmc_PrepMsg(&mm_ORrKcInd, false, 0)) { return; }
    std::memcpy(mm_OutBody(), kc, 8);
    mm_SendMsg(MM_RR_MBX);
}

// RES must have at least 4 octets. The first four go in the mandatory parameter and the rest in
// the extension: a length of 4 leaves the extension out, 16 puts 12 octets (96 bits) there.
void SendAuthResponse(const u8* res, u8 len)
{
    c_AUTHENTICATION_RESPONSE rsp{};
    std::memcpy(rsp.AuthParam, res, 4);
    if (len > 4) {
        rsp.AuthParam_ext_present = 1;
        std::memcpy(rsp.AuthParam_Ext.value, res + 4, static_cast<size_t>(len - 4));
        rsp.AuthParam_Ext.usedBits = (len - 4) * 8;
    }
    u8 encoded[COD_MM_UL_MAX_OCTETS];
    (void)mmc_CheckEncode(ENCODE_c_AUTHENTICATION_RESPONSE(encoded, 0, &rsp), encoded, MMC_SEND_DATA, 0);
}

// auts is null, as for a MAC failure, or points to 14 octets.
void SendAuthFailure(u8 cause, const u8* auts)
{
    c_AUTHENTICATION_FAILURE f{};
    f.Cause = cause;
    if (auts != nullptr) {
        f.AuthFailure_Para_Present = true;
        std::memcpy(f.AuthFailure_Para.value, auts, 14);
        f.AuthFailure_Para.usedBits = 14 * 8;
    }
    u8 encoded[COD_MM_UL_MAX_OCTETS];
    (void)mmc_CheckEncode(ENCODE_c_AUTHENTICATION_FAILURE(encoded, 0, &f), encoded, MMC_SEND_DATA, 0);
}

// The SIM could not authenticate: the procedure in hand fails and the connection goes.
u8 AuthenticationImpossible()
{
    mmc_Ctxt_t& c = Mmc();
    Ctx().mmpCtx.ResumeToDo = true;
    if (c.CurProc == MMC_PROC_LOCUP) {
        if (c.CurLocUp == MMC_LU_ATTACH) { c.Flags |= MMC_FLAG_ATTACHED; }
        mmc_LocUpFailure(false);
    } else if (c.CurProc == MMC_PROC_REESTAB) {
        (void)mm_StopTimer(MMC_T3230_EXP, nullptr);
        mmc_SendReestabErr();
    } else if ((c.CurProc & MMC_PROC_CM) != 0) {
        (void)mm_StopTimer(MMC_T3230_EXP, nullptr);
        mmc_AddCxNb(c.CurPDTI);
        mmc_ReleaseCM(MM_REL_RELEASED);
    }
    mmc_AbortRr();
    return MMC_IDLE | FSM_RETRIEVE;
}

// A 3G answer: 0xDB, then RES, CK, IK and Kc as length-value elements.
u8 UmtsAnswer(const sim_Cnf_t* cnf)
{
    const u8* at = cnf->Data;
    const u8* end = cnf->Data + sizeof cnf->Data;
    // A synchronisation failure is 0xDC, the length 14, then AUTS. The network needs AUTS to
    // resynchronise, and the machine stays where it is for the next challenge.
    if (at[0] == kUmtsSynchFailure) {
        if (at[1] != 14) { return AuthenticationImpossible(); }
        SendAuthFailure(kCauseSynchFailure, &at[2]);
        return 0;
    }
    if (at[0] != kUmtsSuccess) { return AuthenticationImpossible(); }
    ++at;
    const u8* fields[4];
    u8 lens[4];
    for (int i = 0; i < 4; ++i) {
        // A length may not reach past Data: with at three octets before end, 2 still fits and 3 is
        // refused. An empty field passes and moves on by one octet.
        if (at >= end || at[0] > end - at - 1) { return AuthenticationImpossible(); }
        lens[i] = at[0];
        fields[i] = at + 1;
        at += 1 + at[0];
    }
    if (lens[0] < 4 || lens[0] > 16) { return AuthenticationImpossible(); }
    const c_AUTHENTICATION_REQUEST& req = Ctx().IRadioMsg->Data.fld_c_AUTHENTICATION_REQUEST;
    // Kept before the response goes, so that a repeat of this RAND finds it; the leading 16 marks
    // the entry as filled.
    Mmc().LastRand[0] = 16;
    std::memcpy(&Mmc().LastRand[1], req.RAND, 16);
    Mmc().LastRes[0] = lens[0];
    std::memcpy(&Mmc().LastRes[1], fields[0], lens[0]);
    // CK and IK are only stepped over here. Kc goes to RR ahead of the response, since the network
    // may start ciphering once it has that.
    if (lens[3] == 8) { SendKc(fields[3]); }
    SendAuthResponse(fields[0], lens[0]);
    return 0;
}

}  // namespace

extern "C" u8 mmc_AuthReq(void)
{
    const c_AUTHENTICATION_REQUEST& req = Ctx().IRadioMsg->Data.fld_c_AUTHENTICATION_REQUEST;
    Sim().CKSN = req.CKSN;
    // The network repeating its challenge (a lost answer) is answered without running the USIM
    // again, which would see a replayed sequence number.
    if (Usim() && Mmc().LastRand[0] == 16 && std::memcmp(&Mmc().LastRand[1], req.RAND, 16) == 0) {
        SendAuthResponse(&Mmc().LastRes[1], Mmc().LastRes[0]);
        return 0;
    }
    // An AUTN of another length counts as none, and the challenge is then run as a GSM one.
    const bool withAutn = req.AUTN_Present && req.AUTN_Length == 16;
    void* answer = mm_AuthenticationReq(req.CKSN, req.RAND, withAutn ? req.AUTN : nullptr, TRUE);
    if (answer == nullptr) { return AuthenticationImpossible(); }
    const sim_Cnf_t* cnf = reinterpret_cast<const sim_Cnf_t*>(static_cast<MsgHead_t*>(answer) + 1);
    u8 next = 0;
    if (cnf->Sw1 != 0x90) {
        // 98 62 or 98 04: the card refused the network (a wrong MAC on a USIM).
        if (withAutn && Usim()) {
            SendAuthFailure(kCauseMacFailure, nullptr);
        } else {
            next = AuthenticationImpossible();
        }
    } else if (withAutn && Usim()) {
        next = UmtsAnswer(cnf);
    } else {
        // The USIM puts a length octet before each value: SRES is at 1 to 4, Kc at 6 to 13. The
        // SIM gives them bare, at 0 to 3 and 4 to 11.
        const u8* sres = Usim() ? &cnf->Data[1] : &cnf->Data[0];
        SendKc(Usim() ? &cnf->Data[6] : &cnf->Data[4]);
        SendAuthResponse(sres, 4);
    }
    // cnf points into this block, so it is freed only once the branches above are done with it.
    _sxr_HFree(&answer);
    return next;
}

// The connection is left for the network to release, hence MMC_WNKCMD and no mmc_AbortRr as in
// AuthenticationImpossible.
extern "C" u8 mmc_AuthRej(void)
{
    mmc_Ctxt_t& c = Mmc();
    mmp_mmcInvalidGSim();
    mmc_ResetLocUpParam(MM_LOCUP_LA_NA, true);
    mmc_SdLRStatus(MMC_STA_SIM_INVALID, 0, 0, nullptr);
    (void)mm_StopTimer(MMC_T3210_EXP, nullptr);
    c.Flags |= MMC_FLAG_T3212_FULL;
    if ((c.CurProc & MMC_PROC_CM) != 0) {
        mmc_AddCxNb(c.CurPDTI);
        mmc_ReleaseCM(MM_REL_RELEASED);
        (void)mm_StopTimer(MMC_T3230_EXP, nullptr);
    }
    // A RES from before the rejection must not answer a later challenge.
    mmc_ClearUsimChallenge();
    return MMC_WNKCMD;
}

extern "C" u8 mmc_IdReq(void)
{
    const u8 type = Ctx().IRadioMsg->Data.fld_c_IDENTITY_REQUEST.IdentityType;
    if (type < 1 || type > 4) {
        mmc_SdMmStatus(kCauseBadIe);
        return 0;
    }
    c_IDENTITY_RESPONSE rsp{};
    rsp.MobileId.usedBits = mm_AnswerIdReq(type, rsp.MobileId.value);
    u8 encoded[COD_MM_UL_MAX_OCTETS];
    (void)mmc_CheckEncode(ENCODE_c_IDENTITY_RESPONSE(encoded, 0, &rsp), encoded, MMC_SEND_DATA, 0);
    return 0;
}

extern "C" u8 mmc_TmsiRealCmd(void)
{
    const c_TMSI_REALLOCATION_COMMAND& cmd = Ctx().IRadioMsg->Data.fld_c_TMSI_REALLOCATION_COMMAND;
    // The type is in the low three bits of the first octet; an identity without a whole octet
    // gives 0 and is ignored below.
    const u8 type = cmd.MobileId.usedBits >= 8 ? cmd.MobileId.value[0] & 0x07 : 0;
    // Only an IMSI or a TMSI can be allocated: anything else leaves the stored identity alone.
    if (type == 1) {
        std::memcpy(Sim().Tmsi, TmsiInvalid, sizeof Sim().Tmsi);
    } else if (type == 4 && cmd.MobileId.usedBits >= 40) {
        std::memcpy(Sim().Tmsi, &cmd.MobileId.value[1], sizeof Sim().Tmsi);
    } else {
        sxs_fprintf(MM_TRC_ERR, "MM: TMSI REALLOCATION COMMAND with identity type %u ignored", type);
        return 0;
    }
    std::memcpy(Sim().Lai, cmd.LAI, sizeof Sim().Lai);
    // The nine octets are the TMSI's four and the LAI's five, read in one run, so Lai has to
    // follow Tmsi directly in the structure and both must be set by now.
    mm_WriteFileSim(Usim() ? API_USIM_EF_LOCI : API_SIM_EF_LOCI, Sim().Tmsi, 9, 0);
    mmc_BuildTmsiReallocCplt();
    return 0;
}

// A leading 0 in LastRand fails the test for 16 in mmc_AuthReq, so the next challenge goes to the
// card.
extern "C" void mmc_ClearUsimChallenge(void)
{
    std::memset(Mmc().LastRand, 0, sizeof Mmc().LastRand);
    std::memset(Mmc().LastRes, 0, sizeof Mmc().LastRes);
}
