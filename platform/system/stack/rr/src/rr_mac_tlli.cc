// The TLLI the MAC answers to, contention resolution, and the addressing of access rejects.
#include <cstring>

#include "hal_critical_section.h"
#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_mac_internal.h"
#include "rr_rrd.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"

namespace {

// The TLLI bits of layer 1's uplink dummy control block: 2, 8, 8, 8 and 6 bits from octet 1.
void WriteDummyTlli(u32 tlli)
{
    CriticalSection cs;   // the frame jobs copy the template
    l1_PUlDumCtrl[1] = static_cast<u8>((l1_PUlDumCtrl[1] & 0xFC) | tlli >> 30);
    l1_PUlDumCtrl[2] = static_cast<u8>(tlli >> 22);
    l1_PUlDumCtrl[3] = static_cast<u8>(tlli >> 14);
    l1_PUlDumCtrl[4] = static_cast<u8>(tlli >> 6);
    l1_PUlDumCtrl[5] = static_cast<u8>((tlli & 0x3F) << 2 | (l1_PUlDumCtrl[5] & 0x03));
}

bool Usable(u32 tlli) { return tlli != 0 && tlli != 0xFFFFFFFFu; }

// The new TLLI becomes current; a usable old one stays accepted until LLC confirms the new.
void TakeTlli(u32 tlli)
{
    mac_Data_t& m = Mac();
    if (Usable(m.Tlli) && m.Tlli != tlli) {
        m.OtherTlli = m.Tlli;
        m.Flags |= MAC_F_OLD_TLLI;
    }
    m.Tlli = tlli;
    WriteDummyTlli(tlli);
}

}  // namespace

u32 mac_ContResTlli(void) { return Mac().Tlli; }

extern "C" void mac_NewTlliInd(void)
{
    mac_NewTlliInd_t ind;
    if (!mac_ReadBody(ind)) { return; }
    mac_Data_t& m = Mac();
    m.newTLLI[pRRCtx->SimIndex & 1] = ind.NewTlli;
    if ((m.Flags & MAC_F_CONTRES) != 0) {
        // The access runs with the TLLI it was started with; the new one follows its success.
        m.PendTlli = ind.NewTlli;
        m.TlliPending = TRUE;
        return;
    }
    TakeTlli(ind.NewTlli);
    rr_SendBody(&mac_OTlliInd, &ind, sizeof ind, RR_RLU_MBX);
}

extern "C" void mac_NewTlliCnf(void)
{
    mac_NewTlliCnf_t cnf;
    if (!mac_ReadBody(cnf)) { return; }
    mac_Data_t& m = Mac();
    m.Flags &= ~MAC_F_OLD_TLLI;
    if (cnf.Tlli != m.Tlli) {
        sxs_fprintf(RR_TRC_ERR, "MAC: LLC confirms TLLI 0x%lx, not the current 0x%lx", static_cast<unsigned long>(cnf.Tlli),
                    static_cast<unsigned long>(m.Tlli));
        m.Tlli = cnf.Tlli;
        WriteDummyTlli(cnf.Tlli);
    }
}

extern "C" void mac_ContResSuccess(void)
{
    mac_Data_t& m = Mac();
    rrp_Ctx_t& g = Gprs();
    rr_StopTimer(RRP_T3168_EXP, nullptr, RR_TASK_MBX);
    rr_StopTimer(MAC_T3166_EXP, nullptr, RR_TASK_MBX);
    if ((g.Flags & RRP_F_PCCO) != 0) {
        g.Flags &= ~RRP_F_PCCO;
        const u32 success = 0;
        rr_SendBody(&rr_OPCCOCompleteEvt, &success, sizeof success, RR_TASK_MBX);
    }
    m.Flags &= ~MAC_F_CONTRES;
    g.Flags &= ~(RRP_F_PCCO_ESTAB | RRP_F_CONTRES);
    m.N3104 = 0;
    g.NbAccAttempt = 0;
    if (pRRCtx->Rrd.Access != nullptr) {
        void* block = pRRCtx->Rrd.Access;
        _sxr_HFree(&block);
        pRRCtx->Rrd.Access = nullptr;
    }
    if (m.TlliPending) {
        m.TlliPending = FALSE;
        TakeTlli(m.PendTlli);
        const mac_NewTlliInd_t ind{m.Tlli};
        rr_SendBody(&mac_OTlliInd, &ind, sizeof ind, RR_RLU_MBX);
    }
    const u32 tlli = m.Tlli;
    rr_SendBody(&mac_ContResCnf, &tlli, sizeof tlli, RR_RLU_MBX);
}

extern "C" void mac_ContResFailed(void)
{
    mac_Data_t& m = Mac();
    m.Flags &= ~MAC_F_CONTRES;
    m.N3104 = 0;
    rr_StopTimer(MAC_T3166_EXP, nullptr, RR_TASK_MBX);
    rr_StopTimer(RRP_T3180_EXP, nullptr, RR_TASK_MBX);
    if (rr_PrepMsg(&mac_ContResFail, 0)) { rr_SendMsg(RR_TASK_MBX); }
}

extern "C" void mac_T3166Exp(void)
{
    // A T3166 that outlived its TBF must not fail whatever access came next (a paging
    // response on the RACH, say).
    if ((Mac().Flags & MAC_F_CONTRES) == 0) {
        sxs_fprintf(RR_TRC_CONN, "MAC: T3166 without contention resolution, ignored");
        return;
    }
    mac_ContResFailed();
}

extern "C" void mac_EndContRes(void)
{
    mac_Data_t& m = Mac();
    m.Flags &= ~MAC_F_CONTRES;
    m.N3104 = 0;
    rr_StopTimer(MAC_T3166_EXP, nullptr, RR_TASK_MBX);
}

bool mac_IsRefForMe(const c_PReqRef& Ref)
{
    return rrd_IsRachSent(Ref.RA, rrd_AiTime2Rfn(Ref.T1, Ref.T3, Ref.T2)) != FALSE;
}

bool mac_IsRejForUs(const c_Reject_struct& Rej)
{
    const mac_Data_t& m = Mac();
    const bool ours = (Rej.TLLI_Present && Usable(m.Tlli) && Rej.TLLI == m.Tlli) ||
                      (Rej.UplinkTFI_Present && Rej.UplinkTFI == m.UlTFI) ||
                      (Rej.DownlinkTFI_Present && Rej.DownlinkTFI == m.DlTFI) ||
                      (Rej.PReqRef_Present && mac_IsRefForMe(Rej.PReqRef));
    if (!ours) { return false; }
    // WAIT_INDICATION in seconds (size 0) or in units of 20 ms (size 1).
    const mac_AccRej_t rej{Rej.Wait_Present ? Rej.WaitIndication * (1000u - 980u * Rej.WaitIndicationSize) : 0u};
    rr_SendBody(&mac_AccRejInd, &rej, sizeof rej, RR_TASK_MBX);
    return true;
}
