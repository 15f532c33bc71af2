// Stage 1 of a card's files: emergency call codes, language preference and phase (EF ECC, EF LP,
// EF PHASE of a SIM; EF ECC and EF LI of a USIM), ended with code 22 to the power-on shell.
// Stage 2 only tells the shell whether the card's phase asks for the SIM toolkit.
#include <algorithm>

#include "sim_core_internal.h"
#include "sim_stage.h"

using namespace cfw_sim;

namespace {

// Context of one run, allocated by CFW_SimInitStage1 and fetched again from the AO at each event.
// The file in progress (nEF) and the answer awaited (currStatus) are kept apart, so one state
// serves several files.
struct CFW_SIMINITS1 {
    UINT8 nResetNum;
    UINT16 nFileSize;
    UINT8 nRecordSize;
    UINT8 nEF;
    UINT8 nSm_SimInitS1_prevStatus;
    UINT8 nSm_SimInitS1_currStatus;
};
// Apart from kStart, each state stands for the one confirmation that Awaited accepts; the file it
// concerns is in nEF.
enum : UINT8 { kStart = 1, kStatus = 5, kRead = 6, kRecord = 9 };

constexpr UINT8 kTransparent = 1;
constexpr UINT8 kUsimPhase = 4;

struct Step {
    HAO hAo;
    CFW_SIMINITS1& ctx;
    CFW_SIM_ID sim;
};

// The state moves on only when SentOrEnded returns true for the request's result `r`, so Awaited
// keeps matching what was really asked.
void Send(Step& s, UINT32 r, UINT8 next)
{
    if (SentOrEnded(s.hAo, s.sim, r)) { Advance(s.ctx.nSm_SimInitS1_prevStatus, s.ctx.nSm_SimInitS1_currStatus, next); }
}

// nEF is set here because the answer handlers pick their branch by it and the later read request
// takes its file from it.
void Status(Step& s, UINT8 file)
{
    s.ctx.nEF = file;
    Send(s, SimElemFileStatusReq(file, s.sim), kStatus);
}

// The octets a whole-file read asks for: the size, at most one answer's worth.
UINT8 ReadLength(UINT16 size) { return static_cast<UINT8>(std::min<UINT16>(size, 0xFF)); }

// The phase is stored before the status is posted, so it is in place for CFW_SimInitStage2 when
// the shell hears of the end.
void Done(Step& s, UINT8 phase)
{
    CFW_SimMisc(s.sim)->nPhase = phase;
    CFW_SimPostStatus(CFW_SIM_STATUS_STAGE1_DONE, 0, 1, s.sim);
    EndProcedure(s.hAo);
}

// False means the stage has already ended with the no-memory status; the caller must then send
// nothing more.
bool Languages(Step& s, const UINT8* data, UINT16 length)
{
    if (KeepLanguages(data, length)) { return true; }
    CFW_SimPostStatus(CFW_SIM_STATUS_NO_MEMORY, 255, 2, s.sim);
    EndProcedure(s.hAo);
    return false;
}

// A SIM: ECC, LP, PHASE. A file that cannot be read counts as empty; an unreadable phase as 0.
void GsmAnswer(Step& s, const CFW_EV* ev)
{
    const auto* cnf = Body<api_SimFileCnf_t>(ev);
    const bool good = CFW_SimGoodSW(cnf->Sw1, cnf->Sw2);
    // Only a good status answer leads to a read. A failed one falls through to the code for read
    // answers with `good` false, so a missing file and a failed read end alike.
    if (ev->nEventId == API_SIM_ELEMFILESTATUS_CNF && good) {
        // The size comes high octet first: 0x01 0x2C is 300, of which ReadLength then asks for
        // 255.
        s.ctx.nFileSize = static_cast<UINT16>(cnf->Data[2] << 8 | cnf->Data[3]);
        s.ctx.nRecordSize = cnf->Data[14];
        Send(s, SimReadBinaryReq(s.ctx.nEF, 0, ReadLength(s.ctx.nFileSize), s.sim), kRead);
        return;
    }
    const UINT16 read = good ? ReadLength(s.ctx.nFileSize) : 0;
    switch (s.ctx.nEF) {
    case API_SIM_EF_ECC:
        SetEccCodes(good ? cnf->Data : nullptr, read);
        Status(s, API_SIM_EF_LP);
        return;
    case API_SIM_EF_LP:
        if (Languages(s, good ? cnf->Data : nullptr, read)) { Status(s, API_SIM_EF_PHASE); }
        return;
    default:
        Done(s, good ? cnf->Data[0] : 0);
        return;
    }
}

// A USIM: ECC (linear fixed, its first record), then LI.
void UsimAnswer(Step& s, const CFW_EV* ev)
{
    const auto* cnf = Body<api_SimFileCnf_t>(ev);
    const bool good = CFW_SimGoodSW(cnf->Sw1, cnf->Sw2);
    if (ev->nEventId == API_SIM_ELEMFILESTATUS_CNF && good) {
        CFW_UsimEfStatus& ef = gUsimEfStatus[s.sim];
        CFW_UsimDecodeEFFcp(cnf->Data, &ef);
        s.ctx.nFileSize = static_cast<UINT16>(ef.fileSize);
        s.ctx.nRecordSize = ef.recordLength;
        // The decoded structure picks the request, and so the state: a transparent file is read
        // whole, any other by its first record.
        if (ef.efStructure == kTransparent) {
            Send(s, SimReadBinaryReq(s.ctx.nEF, 0, ReadLength(s.ctx.nFileSize), s.sim), kRead);
        } else {
            Send(s, SimReadRecordReq(s.ctx.nEF, 1, API_SIM_RECORD_ABSOLUTE, s.ctx.nRecordSize, s.sim), kRecord);
        }
        return;
    }
    if (s.ctx.nEF == API_USIM_EF_ECC) {
        // Only a good record answer has the layout CFW_USimSetECC expects: with 20-octet records
        // it takes the code from octets 0 to 2 and the category from octet 19.
        const bool record = good && ev->nEventId == API_SIM_READRECORD_CNF;
        if (record) {
            CFW_USimSetECC(const_cast<UINT8*>(cnf->Data), s.ctx.nRecordSize);
        } else {
            CFW_USimSetECC(nullptr, 0);
        }
        Status(s, API_USIM_EF_LI);
        return;
    }
    const bool read = ev->nEventId == API_SIM_READBINARY_CNF && cnf->Sw1 == 0x90 && cnf->Sw2 == 0x00;
    if (!Languages(s, read ? cnf->Data : nullptr, read ? ReadLength(s.ctx.nFileSize) : 0)) { return; }
    const bool open = !read;
    Done(s, kUsimPhase);
    if (open) { (void)SimOpenInd(s.sim); }
}

UINT32 Awaited(UINT8 state)
{
    return state == kStatus ? API_SIM_ELEMFILESTATUS_CNF : state == kRead ? API_SIM_READBINARY_CNF : API_SIM_READRECORD_CNF;
}

template <bool kUsim>
UINT32 Stage1Proc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<CFW_SIMINITS1*>(CFW_GetAoUserData(hAo));
    Step s{hAo, *ctx, CFW_GetSimCardID(hAo)};
    if (pEvent == CFW_AO_START) {
        Claim(hAo);
        Status(s, kUsim ? API_USIM_EF_ECC : API_SIM_EF_ECC);
        return ERR_SUCCESS;
    }
    // An answer other than the awaited one is declined and leaves state and context untouched.
    if (pEvent->nEventId != Awaited(ctx->nSm_SimInitS1_currStatus)) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    Claim(hAo);
    if (kUsim) {
        UsimAnswer(s, pEvent);
    } else {
        GsmAnswer(s, pEvent);
    }
    return ERR_SUCCESS;
}

}  // namespace

// A template cannot have C linkage, so these two wrappers give each card type its own C entry
// point.
extern "C" UINT32 CFW_SimInitStage1Proc(HAO hAo, CFW_EV* pEvent) { return Stage1Proc<false>(hAo, pEvent); }
extern "C" UINT32 CFW_USimInitStage1Proc(HAO hAo, CFW_EV* pEvent) { return Stage1Proc<true>(hAo, pEvent); }

extern "C" UINT32 CFW_SimInitStage1(CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    gSimStatus[nSimID] = CFW_SIM_STATUS_END;
    auto* ctx = NewContext<CFW_SIMINITS1>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    ctx->nSm_SimInitS1_currStatus = kStart;
    return StartForShell(CFW_SimInitStage1Proc, CFW_USimInitStage1Proc, ctx, nSimID);
}

extern "C" BOOL CFW_SimInitStage2(CFW_SIM_ID nSimID)
{
    // Needs stage 1 to have stored the phase: 3, or the 4 set for a USIM, gives true, while 2 or
    // an unreadable phase (0) gives false. The range check comes first, so CFW_SimMisc never sees
    // a bad SIM number.
    return nSimID < CFW_SIM_COUNT && CFW_SimMisc(nSimID)->nPhase > 2;
}
