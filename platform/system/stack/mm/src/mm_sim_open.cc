// The pre-handlers of SIM open and SIM closed: MM's copy of the card's identities and
// locations, read at once from the card, and the GPRS data of a card without GPRS files, which
// the module keeps in memory ("GsimUnaware": IMSI, KcGPRS and LOCIGPRS file images) in place of
// the files that card does not have.
#include <cstring>

#include "api_msg.h"
#include "itf_il.h"
#include "itf_llc.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_msg.h"
#include "mm_sim_io.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "msg_head.h"
#include "sap_cust.h"
#include "sim_file_table.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

constexpr u8 kImsiLen = 9;
constexpr u8 kKcLen = 9;   // Kc, then the key sequence number
constexpr u8 kNoKey = 7;
constexpr u8 kSstLen = 10;
constexpr u8 kUstLen = 4;
// The images of GsimUnaware.
constexpr u8 kGsimImsi = 0;
constexpr u8 kGsimKc = kGsimImsi + kImsiLen;
constexpr u8 kGsimLoci = kGsimKc + kKcLen;
static_assert(kGsimLoci + MM_EF_LOCIGPRS_LEN == SXS_GSIM_UNAWARE_BYTES);
constexpr u8 kRaiInvalid[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE};

struct Files {
    u8 loci, imsi, kc, service, kcGprs, lociGprs;
};
constexpr Files kSimFiles{API_SIM_EF_LOCI, API_SIM_EF_IMSI, API_SIM_EF_KC, API_SIM_EF_SST, API_SIM_EF_KCGPRS,
                          API_SIM_EF_LOCIGPRS};
constexpr Files kUsimFiles{API_USIM_EF_LOCI, API_USIM_EF_IMSI, API_USIM_EF_KC, API_USIM_EF_UST, API_USIM_EF_KC_GPRS,
                           API_USIM_EF_PS_LOCI};

// Whether the service table announces the GPRS files: SIM service 38 allocated and activated,
// USIM service 27. FALSE, with ok FALSE, when the table could not be read.
bool GprsFilesAnnounced(const Files& f, bool usim, bool& ok)
{
    u8 status[10];
    ok = mm_ReadFileStatusSim(f.service, status);
    if (!ok) { return false; }
    if (usim) {
        u8 ust[kUstLen];
        ok = mm_ReadFileSim(f.service, ust, 0, kUstLen);
        return ok && (ust[3] & 0x04) != 0;
    }
    const u16 size = static_cast<u16>(status[2] << 8 | status[3]);   // file size of a GSM response
    if (size < kSstLen) { return false; }
    u8 sst[kSstLen];
    ok = mm_ReadFileSim(f.service, sst, 0, kSstLen);
    return ok && (sst[9] & 0x0C) == 0x0C;
}

void InvalidGprsLocation(mm_sim_t& s)
{
    std::memset(s.PTmsi, 0xFF, sizeof s.PTmsi);
    std::memcpy(s.PTmsiSign, PTmsiSignInvalid, sizeof s.PTmsiSign);
    std::memcpy(s.RAI, kRaiInvalid, sizeof s.RAI);
    s.RAUpStatus = MM_RAUP_NOT_UPDATED;
}

// The GPRS files; FALSE when a read failed.
bool ReadGprsData(const Files& f, bool announced, u8 (&kc)[kKcLen])
{
    mm_Ctxt_t& ctx = *pMMCtx;
    mm_sim_t& s = ctx.mmsimIf;
    bool haveKc = false, haveLoci = false;
    if (announced) {
        u8 r = mm_ReadFileSimOpt(f.kcGprs, kc, 0, kKcLen);
        if (r == SIM_EX_READ_FAILED) { return false; }
        if (r == SIM_EX_READ_OK) {
            haveKc = true;
            s.GPRSCKSN = kc[8] & 7;
            ctx.mmpCtx.Flags |= MMP_FLAG_KCGPRS;
        }
        r = mm_ReadFileSimOpt(f.lociGprs, s.PTmsi, 0, MM_EF_LOCIGPRS_LEN);
        if (r == SIM_EX_READ_FAILED) { return false; }
        if (r == SIM_EX_READ_OK) {
            haveLoci = true;
            ctx.mmpCtx.Flags |= MMP_FLAG_LOCIGPRS;
        }
    }
    const bool known = std::memcmp(&GsimUnaware[kGsimImsi], s.Imsi, kImsiLen) == 0;
    if (!haveKc) {
        if (known) {
            std::memcpy(kc, &GsimUnaware[kGsimKc], kKcLen);
            s.GPRSCKSN = kc[8] & 7;
        } else {
            s.GPRSCKSN = kNoKey;
            // Only a card whose service table announces the file has it to be written.
            if (announced) { mm_WriteFileSim(f.kcGprs, &s.GPRSCKSN, 1, 8); }
        }
    }
    if (!haveLoci) {
        if (known) {
            std::memcpy(s.PTmsi, &GsimUnaware[kGsimLoci], MM_EF_LOCIGPRS_LEN);
        } else {
            InvalidGprsLocation(s);
            if (announced) { mm_WriteFileSim(f.lociGprs, s.PTmsi, MM_EF_LOCIGPRS_LEN, 0); }
        }
    }
    if ((!haveKc || !haveLoci) && !known) {
        // The memory now stands for this card: its images start as this card's own data, so
        // that no other card's key or location is ever taken for it.
        std::memcpy(&GsimUnaware[kGsimImsi], s.Imsi, kImsiLen);
        std::memset(&GsimUnaware[kGsimKc], 0xFF, kKcLen - 1);
        GsimUnaware[kGsimKc + 8] = s.GPRSCKSN;
        std::memcpy(&GsimUnaware[kGsimLoci], s.PTmsi, MM_EF_LOCIGPRS_LEN);
    }
    return true;
}

void SendCipherKey(const u8 (&kc)[kKcLen])
{
    if (pMMCtx->mmsimIf.GPRSCKSN == kNoKey || !mmc_PrepMsg(&mm_OLlcCiphParamInd, false, 0)) { return; }
    auto* ind = reinterpret_cast<llc_CiphParamInd_t*>(mm_OutBody());
    ind->Flags = 1;
    std::memcpy(ind->Kc, kc, sizeof ind->Kc);
    mm_SendMsg(MM_LLC_MBX);
}

// Reads what MM keeps of the card; FALSE when a read failed.
bool ReadCard(bool usim)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    mm_sim_t& s = ctx.mmsimIf;
    const Files& f = usim ? kUsimFiles : kSimFiles;
    if (!mm_ReadFileSim(f.loci, s.Tmsi, 0, MM_EF_LOCI_LEN)) { return false; }
    constexpr u8 kZeroLai[5] = {};
    if (std::memcmp(s.Lai, kZeroLai, sizeof kZeroLai) == 0) { std::memcpy(&s.Lai[3], LaiInvalid, sizeof LaiInvalid); }
    if (!mm_ReadFileSim(f.imsi, s.Imsi, 0, kImsiLen)) { return false; }
    if (usim) {
        // EF Kc lives in the USIM's GSM access directory, which a USIM without that service
        // lacks: such a card simply holds no key yet.
        const u8 r = mm_ReadFileSimOpt(f.kc, &s.CKSN, 8, 1);
        if (r == SIM_EX_READ_FAILED) { return false; }
        if (r != SIM_EX_READ_OK) {
            s.CKSN = kNoKey;
            s.SimStatus |= MM_SIM_NO_KC;   // a write to the file would be refused as a card error
        }
    } else if (!mm_ReadFileSim(f.kc, &s.CKSN, 8, 1)) {
        return false;
    }
    s.SimStatus |= MM_SIM_READ;
    ctx.mmpCtx.Flags &= static_cast<u8>(~(MMP_FLAG_KCGPRS | MMP_FLAG_LOCIGPRS));
    bool ok = true;
    const bool announced = GprsFilesAnnounced(f, usim, ok);
    if (!ok) { return false; }
    u8 kc[kKcLen];
    std::memset(kc, 0xFF, sizeof kc);
    if (!ReadGprsData(f, announced, kc)) { return false; }
    SendCipherKey(kc);
    return true;
}

// Passes the message in hand on to RR as it is, keeping MM's own reference.
void PassOnToRr()
{
    sxr_Link(pMMCtx->IMsg);
    sxr_Send(pMMCtx->IMsg, MM_RR_MBX, 0);
}

}  // namespace

extern "C" void mm_SimOpenInd(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    const u16 size = sxr_GetMemSize(ctx.IMsg);
    const bool usim = size >= sizeof(MsgHead_t) + sizeof(api_SimOpenInd_t) &&
                      reinterpret_cast<const api_SimOpenInd_t*>(il_Head(ctx.IMsg) + 1)->SimStatus == 1;
    ctx.mmsimIf.SimOpenReceived = 1;
    PassOnToRr();
    ctx.mmsimIf.SimStatus = static_cast<u8>(MM_SIM_VALID_CS | (usim ? MM_SIM_USIM : 0));
    if (!ReadCard(usim)) {
        sxs_fprintf(MM_TRC_ERR, "MM SIM %lu: the card could not be read", static_cast<unsigned long>(ctx.SimId));
        ctx.mmsimIf.SimStatus = 0;
        ctx.IEvtDsc = nullptr;
    }
}

extern "C" void mm_SimClosedInd(void)
{
    pMMCtx->mmsimIf.SimStatus = 0;
    pMMCtx->mmsimIf.SimOpenReceived = 0;
}
