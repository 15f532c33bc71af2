// The GPRS machine's small tools: its timers with their running bits, what the serving cell
// allows, the GPRS location data of the SIM, and the TLLI.
#include <cstring>

#include "itf_llc.h"
#include "mm_access.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "mmp_proc.h"
#include "rr_evt.h"
#include "sap_cust.h"
#include "sim_file_table.h"
#include "sxr_queu.h"
#include "sxr_tls.h"

namespace {

constexpr u8 kRaiInvalid[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE};
constexpr u8 kNoKey = 7;
constexpr u8 kMaxFPlmn = 5;
constexpr u8 kPlmnLen = 3;
constexpr u8 kRandomUser = 2;
// The images of GsimUnaware a SIM without the GPRS files uses: IMSI (9), EF KCGPRS (9), EF
// LOCIGPRS (14).
constexpr u8 kGsimKc = 9;
// The image holds IMSI and EF KCGPRS first, so EF LOCIGPRS starts at 9 + 9 = 18.
constexpr u8 kGsimLoci = 18;
constexpr u8 kKcGprsCksnOffset = 8;
// The update status is the last octet of EF LOCIGPRS, after P-TMSI (4), signature (3) and RAI (6).
constexpr u8 kRAUpStatusOffset = 13;

using mm_access::Sim;
using mm_access::Usim;
// The result is one octet, so only indexes 0 to 7 have a bit: 1 << 8 would be cut to 0 and that
// timer would never show as running.
u8 Bit(u8 idx) { return static_cast<u8>(1u << idx); }

const char* TlliTypeName(u8 type)
{
    // Indexed by the TLLI type, so the order here must follow the values of the MMP_TLLI
    // constants.
    constexpr const char* kNames[] = {"Random", "Foreign", "Local", "None"};
    return type < 4 ? kNames[type] : "?";
}

// EF KCGPRS or EF LOCIGPRS: to the card when it has the file and its data was read, else into
// the module's own image of it.
void WriteGprsFile(bool loci, const u8* data, u8 length, u8 offset)
{
    const mmp_Ctxt_t& p = MmpCtx();
    const bool onCard = (p.Flags & (loci ? MMP_FLAG_LOCIGPRS : MMP_FLAG_KCGPRS)) != 0;
    if (onCard) {
        // A card that has the file but is not marked as read gets no write, and the data does not
        // go to the image either.
        if ((Sim().SimStatus & MM_SIM_READ) == 0) { return; }
        const u8 file = loci ? (Usim() ? API_USIM_EF_PS_LOCI : API_SIM_EF_LOCIGPRS)
                             : (Usim() ? API_USIM_EF_KC_GPRS : API_SIM_EF_KCGPRS);
        mm_WriteFileSim(file, data, length, offset);
        return;
    }
    // Offset and length must stay inside the file's image. The update status, for example, lands
    // at 18 + 13 = 31, the last of the 32 octets.
    std::memcpy(&GsimUnaware[(loci ? kGsimLoci : kGsimKc) + offset], data, length);
}

}  // namespace

// ---- Timers ----

extern "C" void mmp_StartTimer(u8 Idx, u32 Period)
{
    MmpCtx().TimFlag |= Bit(Idx);
    mm_StartTimer(Period, MMP_TIMER_BASE + Idx, nullptr, TRUE);
}

extern "C" void mmp_StopTimer(u8 Idx)
{
    // Taken before the bit is cleared, so that stopping a timer that is not running sends RR
    // nothing.
    const bool running = mmp_TimerRunning(Idx);
    MmpCtx().TimFlag &= static_cast<u8>(~Bit(Idx));
    (void)mm_StopTimer(MMP_TIMER_BASE + Idx, nullptr);
    // The attach and the routing area update end with their timer: RR may leave non-DRX.
    if (running && (Idx == MMP_T3310_IDX || Idx == MMP_T3330_IDX)) { mmp_SndRrMmpProcInd(false); }
}

extern "C" bool mmp_TimerRunning(u8 Idx) { return (MmpCtx().TimFlag & Bit(Idx)) != 0; }

extern "C" void mmp_StopAllTimers(void)
{
    // Goes through mmp_StopTimer, so an attach or update timer still running also sends RR its
    // indication.
    for (u8 idx = 0; idx < MMP_TIMER_NB; ++idx) { mmp_StopTimer(idx); }
}

// ---- The serving cell ----

extern "C" bool mmp_CellHasGprs(void) { return (pMMCtx->CellInd.AvailableServ & RR_SERV_GPRS) != 0; }

extern "C" bool mmp_LaForbidden(void) { return mm_GiveFLaiPtr(pMMCtx->CellInd.Lai) != nullptr; }

extern "C" bool mmp_PlmnForbiddenGprs(void)
{
    const u8 queue = MmpCtx().FPlmnQ;
    for (void* item = sxr_QueueGetFirst(0, queue); item != nullptr; item = sxr_QueueGetNext(FALSE, 0, queue)) {
        if (std::memcmp(item, pMMCtx->CellInd.Lai, kPlmnLen) == 0) { return true; }
    }
    return false;
}

// Keeps a list of at most five different PLMNs, oldest first. A PLMN already listed keeps its
// place, and a sixth pushes out the first. The queue holds heap copies, so the caller keeps its
// own buffer.
extern "C" void mmp_InsFPlmn(const u8* Plmn)
{
    const u8 queue = MmpCtx().FPlmnQ;
    for (void* item = sxr_QueueGetFirst(0, queue); item != nullptr; item = sxr_QueueGetNext(FALSE, 0, queue)) {
        if (std::memcmp(item, Plmn, kPlmnLen) == 0) { return; }
    }
    if (sxr_QueueGetLoad(queue) >= kMaxFPlmn) {
        void* oldest = sxr_QueueRmvFirst(queue);
        _sxr_HFree(&oldest);
    }
    void* entry = _sxr_HMalloc(kPlmnLen, SXR_POOL_IDX);
    if (entry == nullptr) {
        sxs_fprintf(MM_TRC_ERR, "MM: no memory for a forbidden PLMN");
        return;
    }
    std::memcpy(entry, Plmn, kPlmnLen);
    // The queue owns the copy only once it has accepted it; otherwise it is freed here.
    if (!_sxr_QueueLast(entry, queue, TRUE)) { _sxr_HFree(&entry); }
}

extern "C" void mmp_DelAllFPlmn(void)
{
    const u8 queue = MmpCtx().FPlmnQ;
    while (sxr_QueueGetLoad(queue) != 0) {
        void* item = sxr_QueueRmvFirst(queue);
        _sxr_HFree(&item);
    }
}

extern "C" bool mmp_CellUsable(void)
{
    return mmp_CellHasGprs() && !mmp_LaForbidden() && !mmp_PlmnForbiddenGprs() && pMMCtx->CellInd.PrioAccThr > 2;
}

// Network mode of operation I is NMO 0 of the cell indication.
extern "C" bool mmp_NetworkModeI(void) { return pMMCtx->CellInd.NMO == 0; }

// Compares the LAI and then the routing area code, which is octet 5 of the stored RAI. A change of
// either one counts.
extern "C" bool mmp_RaiChanged(void)
{
    const rr_CellInd_t& cell = pMMCtx->CellInd;
    return std::memcmp(Sim().RAI, cell.Lai, sizeof cell.Lai) != 0 || Sim().RAI[5] != cell.Rac;
}

// ---- The SIM's GPRS location data ----

extern "C" bool mmp_PTmsiValid(void) { return std::memcmp(Sim().PTmsi, TmsiInvalid, 4) != 0; }

extern "C" bool mmp_PTmsiSignValid(void) { return std::memcmp(Sim().PTmsiSign, PTmsiSignInvalid, 3) != 0; }

extern "C" bool mmp_SimValidForCs(void) { return (Sim().SimStatus & MM_SIM_VALID_CS) != 0; }

// MM_SIM_READ also stands for validity: mmp_InvalidSim clears it, which stops writes to the card's
// GPRS files as well.
extern "C" bool mmp_SimValidForGprs(void) { return (Sim().SimStatus & MM_SIM_READ) != 0; }

// Copies the whole file starting at PTmsi, so the fields from PTmsi to RAUpStatus must stay
// adjacent in mm_sim_t and in the file's order.
extern "C" void mmp_WriteLociGprs(void) { WriteGprsFile(true, Sim().PTmsi, MM_EF_LOCIGPRS_LEN, 0); }

extern "C" void mmp_WriteRAUpStatus(u8 Status)
{
    Sim().RAUpStatus = Status;
    WriteGprsFile(true, &Sim().RAUpStatus, 1, kRAUpStatusOffset);
}

// The copy in memory is always reset; the files follow only if asked for and while MM_SIM_READ is
// set. To get the reset onto the card, call this before mmp_InvalidSim.
extern "C" void mmp_ResetGprsLociPar(u8 Status, bool UpdateSim)
{
    mm_sim_t& s = Sim();
    std::memcpy(s.PTmsi, TmsiInvalid, sizeof s.PTmsi);
    std::memcpy(s.PTmsiSign, PTmsiSignInvalid, sizeof s.PTmsiSign);
    std::memcpy(s.RAI, kRaiInvalid, sizeof s.RAI);
    s.RAUpStatus = Status;
    s.GPRSCKSN = kNoKey;
    if (!UpdateSim || (s.SimStatus & MM_SIM_READ) == 0) { return; }
    mmp_WriteLociGprs();
    WriteGprsFile(false, &s.GPRSCKSN, 1, kKcGprsCksnOffset);
}

extern "C" void mmp_InvalidSim(void)
{
    Sim().SimStatus &= static_cast<u8>(~MM_SIM_READ);
    MmpCtx().FlagsProc &= static_cast<u16>(~MMP_PROC_GPRS_WANTED);
    // The old TLLI is passed by value, so LLC still learns it after the context's TLLI has become
    // 0.
    mmp_DeriveTlli(MmpCtx().Tlli, MMP_TLLI_NONE);
    mmp_SndRrGprsReq(false);
}

// ---- TLLI (TS 23.003 2.6) ----

extern "C" u32 mmp_ComputeTlli(u8 TlliType)
{
    const mm_sim_t& s = Sim();
    const u32 ptmsi = static_cast<u32>(s.PTmsi[0]) << 24 | static_cast<u32>(s.PTmsi[1]) << 16 |
                      static_cast<u32>(s.PTmsi[2]) << 8 | s.PTmsi[3];
    switch (TlliType) {
    case MMP_TLLI_FOREIGN: return 0x80000000u | (ptmsi & 0x3FFFFFFFu);
    case MMP_TLLI_LOCAL: return ptmsi | 0xC0000000u;
    default: {
        // A random TLLI is 0111 1xxx in its first octet, then three random octets.
        const u32 first = 0x78u | _sxr_Random(7, kRandomUser);
        const u32 rest = static_cast<u32>(_sxr_Random(0xFFFF, kRandomUser)) << 8 | _sxr_Random(0xFF, kRandomUser);
        return first << 24 | rest;
    }
    }
}

// Tells the type from the top bits alone: 0xC0001234 is local, 0x91223344 foreign, 0x7A000000
// random. Zero, the value stored for no TLLI, gives MMP_TLLI_NONE.
extern "C" u8 mmp_TlliKind(u32 Tlli)
{
    if ((Tlli & 0xC0000000u) == 0xC0000000u) { return MMP_TLLI_LOCAL; }
    if ((Tlli & 0xC0000000u) == 0x80000000u) { return MMP_TLLI_FOREIGN; }
    if ((Tlli & 0xF8000000u) == 0x78000000u) { return MMP_TLLI_RANDOM; }
    return MMP_TLLI_NONE;
}

// Stores the new TLLI, then tells RR and after it LLC, which also gets the old one. The P-TMSI
// must already be up to date, since the TLLI is computed from it. A message that cannot be
// prepared is skipped, but the stored TLLI stays changed.
extern "C" void mmp_DeriveTlli(u32 OldTlli, u8 NewTlliType)
{
    mmp_Ctxt_t& p = MmpCtx();
    p.Tlli = NewTlliType == MMP_TLLI_NONE ? 0 : mmp_ComputeTlli(NewTlliType);
    sxs_fprintf(MM_TRC_MMP, "MM: %s TLLI 0x%08lx", TlliTypeName(NewTlliType), static_cast<unsigned long>(p.Tlli));
    if (mmp_PrepMsg(&mmp_OMacNewTlliInd, 0)) {
        std::memcpy(mm_OutBody(), &p.Tlli, sizeof p.Tlli);
        mm_SendMsg(MM_RR_MBX);
    }
    if (mmp_PrepMsg(&mmp_OLlcTlliInd, 0)) {
        const llc_TlliInd_t ind{p.Tlli, OldTlli};
        std::memcpy(mm_OutBody(), &ind, sizeof ind);
        mm_SendMsg(MM_LLC_MBX);
    }
}
