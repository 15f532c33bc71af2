// A card's start and its recovery: reset (three tries), ICCID, the USIM application found in
// EF DIR and selected, and the PIN state, each step reported to the power-on shell. The
// recovery runs the same steps in the SIM service's special slot after the card failed in
// operation, and gives the card back the PIN it last accepted.
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_shell.h"
#include "cfw_task.h"
#include "sim_core_internal.h"
#include "sim_pin_keep.h"

using namespace cfw_sim;

namespace {

// Lives as the procedure's user data from one event to the next, so everything a later answer
// needs must be stored here or in the per-SIM tables.
struct CFW_SIMINITS {
    UINT8 nResetNum;   // resets tried
    UINT16 nFileSize;
    UINT8 nRecordSize;
    UINT8 nEF;         // stack file number being read
    UINT8 nSm_SimInit_prevStatus;
    UINT8 nSm_SimInit_currStatus;
    BOOL bRecovery;    // the recovery procedure, not the boot
};

// From kReset on, a state names the request whose answer is outstanding. Awaited maps it to the
// event, except kUsimCounters, which accepts two events and is tested in StartupProc.
enum : UINT8 {
    kStart = 1,
    kReset = 2,
    kDirStatus = 5,
    kIccid = 6,
    kPinState = 7,
    kSelect = 8,
    kDirRecord = 9,
    kUsimCounters = 10,
};

constexpr UINT8 kMaxResets = 2;             // retries after the first reset
constexpr UINT8 kIccidBytes = 10;
constexpr UINT16 kFirstUsimApplication = 4; // applicationType of a USIM and beyond
// Options that ask VERIFY or UNBLOCK for the counters of the first and second PIN. They differ
// from 1 and 2, which PIN entry passes along with a real code.
constexpr UINT8 kQueryPin1 = 0, kQueryPin2 = 3;
constexpr UINT8 kZeros[8] = {};
constexpr UINT8 kTelecomDf = 1;

// Per SIM, for the boot [0] and the recovery [1]: records of EF DIR, the record being read, and
// which USIM counter query is outstanding (1 PIN1/PUK1, 2 PIN2/PUK2).
UINT8 DIR_RECORD_NUM[CFW_SIM_COUNT][2];
// Counts from 1, as the records are read by absolute number.
UINT8 DIR_CURRENT_NUM[CFW_SIM_COUNT][2];
UINT8 PinNum[CFW_SIM_COUNT][2] = {{1, 1}, {1, 1}};

// Built anew for each event; ctx refers to the stored context, so changes made through it last
// until the next event.
struct Step {
    HAO hAo;
    CFW_SIMINITS& ctx;
    CFW_SIM_ID sim;
    UINT8 which() const { return ctx.bRecovery ? 1 : 0; }
};

void Go(Step& s, UINT8 state) { Advance(s.ctx.nSm_SimInit_prevStatus, s.ctx.nSm_SimInit_currStatus, state); }

// A request that could not be sent ends the procedure with its error.
bool Sent(Step& s, UINT32 r, UINT8 next)
{
    if (!SentOrEnded(s.hAo, s.sim, r)) { return false; }
    Go(s, next);
    return true;
}

// Puts the counter sequence back to PIN1, so that the next run in the same slot does not start in
// the middle of it.
void End(Step& s)
{
    PinNum[s.sim][s.which()] = 1;
    EndProcedure(s.hAo);
}

// Does nothing during the boot, so the shared steps can call it without checking which procedure
// is running.
void Retry(Step& s)
{
    if (s.ctx.bRecovery) { (void)SimRetryReq(s.sim); }
}

void Reset(Step& s)
{
    CFW_InitVar(s.sim);
    (void)Sent(s, SimResetReq(s.sim), kReset);
}

void AskPinState(Step& s) { (void)Sent(s, SimDedicFileStatusReq(kTelecomDf, s.sim), kPinState); }

// The application step: a USIM looks for its application in EF DIR, a SIM goes to its PIN state.
void ApplicationStep(Step& s)
{
    if (CFW_GetSimType(s.sim)) {
        s.ctx.nEF = API_USIM_EF_DIR;
        (void)Sent(s, SimElemFileStatusReq(API_USIM_EF_DIR, s.sim), kDirStatus);
    } else {
        AskPinState(s);
    }
}

// A card without a usable EF DIR is not an error: it is treated as a SIM from here on, and its PIN
// state comes from a directory status instead of counter queries.
void RunAsSim(Step& s)
{
    g_cfw_sim_status[s.sim].UsimFlag = FALSE;
    AskPinState(s);
}

// Shared by a successful reset and by a start that skips the reset, so both register the watch for
// card errors and report RESET_OK before any file is read.
void CardAnswered(Step& s, BOOL usim)
{
    (void)CFW_RegisterCreateAoProc(API_SIM_STATUSERROR_IND, SimSpySimCard);
    CFW_SimPostStatus(CFW_SIM_STATUS_RESET_OK, 0, 1, s.sim);
    CFW_SetSimOpenStatus(1, s.sim);
    g_cfw_sim_status[s.sim].UsimFlag = usim;
}

void OnReset(Step& s, const api_SimResetCnf_t& cnf)
{
    sxs_fprintf(kStartTrace, "CFW SIM %u: reset %u answered %u, %x %x", s.sim, s.ctx.nResetNum, cnf.ResetResult, cnf.Sw1,
                cnf.Sw2);
    // Clearing the drop flag lets the next card error start a recovery again; while it is set,
    // SimSpySimCard reports the card as removed.
    gSimDropInd[s.sim] = FALSE;
    gSimStage3Finish[s.sim] = FALSE;
    gSimStatus[s.sim] = CFW_SIM_STATUS_END;
    // The boot insists on exactly 90 00 with a card present, whereas the recovery also takes 91 xx
    // and leaves ResetResult aside.
    const bool good = s.ctx.bRecovery ? CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)
                                      : cnf.Sw1 == 0x90 && cnf.Sw2 == 0x00 && cnf.ResetResult != API_SIM_RESET_NO_CARD;
    if (good) {
        CardAnswered(s, cnf.UsimFlag != 0);
        // The recovery goes straight to the application step, so the ICCID is read only in the
        // boot.
        if (s.ctx.bRecovery) {
            ApplicationStep(s);
            return;
        }
        // The ICCID is optional: if the request cannot be sent, the start moves on, where Sent
        // would have ended the procedure.
        if (SimReadBinaryReq(API_SIM_EF_ICCID, 0, kIccidBytes, s.sim) == ERR_SUCCESS) {
            Go(s, kIccid);
        } else {
            ApplicationStep(s);
        }
        return;
    }
    if (cnf.Sw1 == 0x91 && s.ctx.nResetNum < kMaxResets) {
        ++s.ctx.nResetNum;
        Reset(s);
        return;
    }
    if (cnf.ResetResult == API_SIM_RESET_START_FAILED) { g_cfw_sim_status[s.sim].UsimFlag = cnf.UsimFlag != 0; }
    // nResetNum starts at 0. Failures at 0 and 1 each add one and reset again; the third failure
    // finds 2 and declares the card absent.
    if (s.ctx.nResetNum >= kMaxResets) {
        CFW_SimMisc(s.sim)->nSimMode = CFW_SIM_STATUS_NO_CARD;
        gSimStatus[s.sim] = CFW_SIM_ABSENT;
        CFW_SimPostStatus(CFW_SIM_STATUS_NO_CARD, 255, 1, s.sim);
        End(s);
        return;
    }
    ++s.ctx.nResetNum;
    Reset(s);
}

// A failed read leaves nICCID as it was and the start continues all the same.
void OnIccid(Step& s, const api_SimReadBinaryCnf_t& cnf)
{
    if (CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)) {
        std::memcpy(nICCID[s.sim], cnf.Data, kIccidBytes);
        // Two hex digits for each of the 10 octets plus the terminator. The octets are printed as
        // stored, high half first, so 0x98 shows as 98; the card's swapped digit order is not
        // undone.
        char hex[2 * kIccidBytes + 1];
        for (UINT8 i = 0; i < kIccidBytes; ++i) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            hex[2 * i] = kHex[cnf.Data[i] >> 4];
            hex[2 * i + 1] = kHex[cnf.Data[i] & 0x0F];
        }
        hex[2 * kIccidBytes] = 0;
        sxs_fprintf(kTrace, "GET ICCID(%s) Success!\n", hex);
    }
    ApplicationStep(s);
}

void ReadDirRecord(Step& s)
{
    (void)Sent(s, SimReadRecordReq(API_USIM_EF_DIR, DIR_CURRENT_NUM[s.sim][s.which()], API_SIM_RECORD_ABSOLUTE,
                                   s.ctx.nRecordSize, s.sim),
               kDirRecord);
}

// Record length and count from the file's status drive the loop over EF DIR, which OnDirRecord
// continues from record 1.
void OnDirStatus(Step& s, const api_SimElemFileStatusCnf_t& cnf)
{
    if (!CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)) {
        RunAsSim(s);
        return;
    }
    CFW_UsimEfStatus& ef = gUsimEfStatus[s.sim];
    CFW_UsimDecodeEFFcp(cnf.Data, &ef);
    s.ctx.nFileSize = static_cast<UINT16>(ef.fileSize);
    s.ctx.nRecordSize = ef.recordLength;
    DIR_RECORD_NUM[s.sim][s.which()] = ef.numberOfRecords;
    DIR_CURRENT_NUM[s.sim][s.which()] = 1;
    ReadDirRecord(s);
}

// Each record answer either selects the application, asks for the next record or gives up the
// search. With three records and the USIM in the second, record 1 is decoded and passed over,
// record 2 matches and the third is never read.
void OnDirRecord(Step& s, const api_SimReadRecordCnf_t& cnf)
{
    if (!CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)) {
        RunAsSim(s);
        return;
    }
    const UINT32 r = CFW_UsimDecodeEfDirRecord(cnf.Data, s.ctx.nRecordSize, &gUsimAid[s.sim], &gUsimLabel[s.sim]);
    const BOOL usim = r == ERR_SUCCESS && gUsimLabel[s.sim].applicationType >= kFirstUsimApplication;
    // Set again for each record, so when the last one holds no USIM the flag is FALSE and the card
    // goes on as a SIM.
    g_cfw_sim_status[s.sim].UsimFlag = usim;
    if (usim) {
        (void)Sent(s, SimSelectApplicationReq(gUsimAid[s.sim].data, gUsimAid[s.sim].length, 0, s.sim), kSelect);
        return;
    }
    UINT8& current = DIR_CURRENT_NUM[s.sim][s.which()];
    if (current < DIR_RECORD_NUM[s.sim][s.which()]) {
        ++current;
        ReadDirRecord(s);
        return;
    }
    AskPinState(s);
}

// A failed selection is no dead end: the flag is cleared and the PIN state is read as for a SIM.
// On success the answer is decoded into gUsimPin before the first query goes out, because
// OnUsimCounters needs it to tell whether each PIN is in use.
void OnSelect(Step& s, const api_SimSelectApplicationCnf_t& cnf)
{
    if (!CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)) { g_cfw_sim_status[s.sim].UsimFlag = FALSE; }
    if (!g_cfw_sim_status[s.sim].UsimFlag) {
        AskPinState(s);
        return;
    }
    (void)CFW_UsimDecodeDFFcp(cnf.Data, &gUsimPin[s.sim]);
    (void)Sent(s, SimVerifyCHVReq(kZeros, kQueryPin1, s.sim), kUsimCounters);
}

// No PIN needed: the start goes on with the file stages (the shell's part).
void ReportNoPin(Step& s, UINT32 word)
{
    CFW_SimMisc(s.sim)->bStartPeriod = FALSE;
    CFW_SimPostStatus(CFW_SIM_AUTH_PIN1DISABLE, word, 2, s.sim);
}

// The slot is set idle before the state is posted.
void ReportPinNeeded(Step& s, UINT32 word)
{
    CFW_SetSimOCStatus(s.sim, CFW_SIM_OC_IDLE);
    CFW_SimPostStatus(CFW_SimChv(s.sim)->nCHVAuthen, word, 1, s.sim);
}

void OnPinState(Step& s, const api_SimDedicFileStatusCnf_t& cnf)
{
    Retry(s);
    if (!CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)) {
        End(s);
        return;
    }
    // The parse also stores nCHVAuthen, which the next line tests, so the two must stay in this
    // order.
    const UINT32 word = SimParseDedicatedStatus(cnf.Data, s.sim);
    if (CFW_SimChv(s.sim)->nCHVAuthen == CFW_SIM_AUTH_PIN1DISABLE) {
        ReportNoPin(s, word);
        (void)SimOpenInd(s.sim);
    } else {
        ReportPinNeeded(s, word);
    }
    End(s);
}

// The end of the USIM counter queries.
void ReportUsim(Step& s, UINT32 word, bool afterPin2Query)
{
    SIM_CHV_PARAM& chv = *CFW_SimChv(s.sim);
    if (chv.nCHVAuthen == CFW_SIM_AUTH_PIN1DISABLE) {
        ReportNoPin(s, word);
        if (s.ctx.bRecovery && afterPin2Query) {
            Retry(s);
            (void)SimOpenInd(s.sim);
        }
    } else if (s.ctx.bRecovery && afterPin2Query) {
        // The card came back asking for its PIN: give it the one it last accepted.
        CFW_SetSimOCStatus(s.sim, CFW_SIM_OC_IDLE);
        // Only when the entry cannot be started is the need for a PIN reported from here;
        // otherwise the PIN entry procedure posts its own result.
        if (!CFW_SimReenterKeptPin(s.sim)) { ReportPinNeeded(s, word); }
    } else {
        ReportPinNeeded(s, word);
    }
    End(s);
}

// Runs once per counter answer; PinNum and the event tell which query was answered. The order is
// PIN1, PIN2, then a PUK query for each PIN with no attempts left. With both spent that is VERIFY
// 0, VERIFY 3, UNBLOCK 0, UNBLOCK 3, then the report; with attempts left on both, the report
// follows the second VERIFY.
void OnUsimCounters(Step& s, const CFW_EV* ev)
{
    const auto* cnf = Body<api_SimVerifyCHVCnf_t>(ev);
    // A UICC answers a counter query with 90 00 when the code needs no verification (disabled,
    // or verified already): its attempts are then all left. Ending here would leave the start
    // waiting with the card closed.
    const bool unblock = ev->nEventId == API_SIM_UNBLOCKCHV_CNF;
    api_SimVerifyCHVCnf_t full{0x63, static_cast<u8>(unblock ? 0xCA : 0xC3)};
    if (CFW_SimGoodSW(cnf->Sw1, cnf->Sw2)) { cnf = &full; }
    if (cnf->Sw1 != 0x63 && cnf->Sw1 != 0x69) {
        End(s);
        return;
    }
    SIM_CHV_PARAM& chv = *CFW_SimChv(s.sim);
    UINT8& pinNum = PinNum[s.sim][s.which()];
    auto* answer = const_cast<api_SimVerifyCHVCnf_t*>(cnf);
    if (!unblock && pinNum == 1) {
        // Must come before the record is initialised: with the request for PIN2 dropped, the
        // derived state speaks of PIN1 alone.
        if (s.ctx.bRecovery) { chv.bCHV2VerifyReq = 0; }
        (void)CFW_USimInitPinStatus(answer, &chv, &gUsimPin[s.sim], s.sim);
        // Advanced before the query is sent, so the next VERIFY answer is taken as PIN2's.
        pinNum = 2;
        (void)Sent(s, SimVerifyCHVReq(kZeros, kQueryPin2, s.sim), kUsimCounters);
        return;
    }
    if (!unblock) {
        const UINT32 word = CFW_USimParsePinStatus(answer, &chv, 2, s.sim);
        // Now names the PUK to be queried. PUK1 goes first; the branch for PIN2 alone sets it to
        // 2.
        pinNum = 1;
        if (chv.nPin1Remain == 0) {
            (void)Sent(s, SimUnblockCHVReq(kZeros, kZeros, kQueryPin1, s.sim), kUsimCounters);
        } else if (chv.nPin2Remain == 0) {
            pinNum = 2;
            (void)Sent(s, SimUnblockCHVReq(kZeros, kZeros, kQueryPin2, s.sim), kUsimCounters);
        } else {
            ReportUsim(s, word, true);
        }
        return;
    }
    const UINT32 word = CFW_USimParsePukStatus(answer, &chv, pinNum, s.sim);
    // Reached after the PUK1 answer when PIN2 is spent as well. With pinNum at 2 the next answer
    // fails this test, so the sequence ends.
    if (chv.nPin2Remain == 0 && pinNum == 1) {
        pinNum = 2;
        (void)Sent(s, SimUnblockCHVReq(kZeros, kZeros, kQueryPin2, s.sim), kUsimCounters);
        return;
    }
    Retry(s);
    ReportUsim(s, word, false);
}

// The answer each state waits for.
UINT32 Awaited(UINT8 state)
{
    switch (state) {
    case kReset: return API_SIM_RESET_CNF;
    case kIccid: return API_SIM_READBINARY_CNF;
    case kDirStatus: return API_SIM_ELEMFILESTATUS_CNF;
    case kDirRecord: return API_SIM_READRECORD_CNF;
    case kSelect: return API_SIM_SELECTAPPLICATION_CNF;
    case kPinState: return API_SIM_DEDICFILESTATUS_CNF;
    default: return 0;
    }
}

// Common handler of the boot and the recovery; ctx->bRecovery makes the difference. Each event is
// matched to the current state, handled by one On function, and that function either sends the
// next request or ends the procedure.
UINT32 StartupProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<CFW_SIMINITS*>(CFW_GetAoUserData(hAo));
    Step s{hAo, *ctx, CFW_GetSimCardID(hAo)};
    if (pEvent == CFW_AO_START) {
        Claim(hAo);
        // Only CFW_SimInit without a reset presets this state. The USIM flag from the earlier
        // reset is reused, as no new answer will supply it.
        if (ctx->nSm_SimInit_currStatus == kReset) {
            // Started without a reset: the card answered before.
            CardAnswered(s, g_cfw_sim_status[s.sim].UsimFlag);
            ApplicationStep(s);
            return ERR_SUCCESS;
        }
        ctx->nResetNum = 0;
        Reset(s);
        return ERR_SUCCESS;
    }
    const UINT8 state = ctx->nSm_SimInit_currStatus;
    // Both VERIFY and UNBLOCK answers belong to the counter state, so a single awaited event would
    // not do.
    const bool counters = state == kUsimCounters &&
                          (pEvent->nEventId == API_SIM_VERIFYCHV_CNF || pEvent->nEventId == API_SIM_UNBLOCKCHV_CNF);
    // An answer to some other request must not move the state on, or its body would be read as the
    // wrong type.
    if (!counters && pEvent->nEventId != Awaited(state)) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    Claim(hAo);
    switch (state) {
    case kReset: OnReset(s, *Body<api_SimResetCnf_t>(pEvent)); break;
    case kIccid: OnIccid(s, *Body<api_SimReadBinaryCnf_t>(pEvent)); break;
    case kDirStatus: OnDirStatus(s, *Body<api_SimElemFileStatusCnf_t>(pEvent)); break;
    case kDirRecord: OnDirRecord(s, *Body<api_SimReadRecordCnf_t>(pEvent)); break;
    case kSelect: OnSelect(s, *Body<api_SimSelectApplicationCnf_t>(pEvent)); break;
    case kPinState: OnPinState(s, *Body<api_SimDedicFileStatusCnf_t>(pEvent)); break;
    // The counter step gets the whole event because it needs the event number to tell a VERIFY
    // answer from an UNBLOCK one.
    default: OnUsimCounters(s, pEvent); break;
    }
    return ERR_SUCCESS;
}

// The PIN record, the phonebook sizes and the start flags as a fresh start has them.
void ForgetCard(CFW_SIM_ID sim)
{
    SIM_CHV_PARAM& chv = *CFW_SimChv(sim);
    chv.nFunID = CFW_SIM_FUN_UNKNOWN;
    chv.nCHVAuthen = CFW_SIM_AUTH_UNKNOWN;
    chv.nPin1Status = chv.nPin2Status = CFW_SIM_PIN_UNKNOWN;
    chv.nPuk1Status = chv.nPuk2Status = CFW_SIM_PUK_UNKNOWN;
    chv.bCHV2VerifyReq = 0;
    SIM_PBK_PARAM& pbk = *CFW_SimPbk(sim);
    pbk.nADNTotalNum = 0;
    pbk.nADNRecordSize = pbk.nFDNTotalNum = pbk.nFDNRecordSize = pbk.nLNDTotalNum = pbk.nLNDRecordSize = 0;
    pbk.nMSISDNTotalNum = pbk.nMSISDNRecordSize = pbk.nECCTotalNum = pbk.nECCRecordSize = 0;
    SIM_MISC_PARAM& misc = *CFW_SimMisc(sim);
    misc.bStartPeriod = TRUE;
    misc.bImageDone = FALSE;
    misc.nSimMode = 0;
    SIM_SAT_PARAM* sat = nullptr;
    // The SAT fields are reset only if their record can be had; a failure here does not stop the
    // start.
    if (CFW_CfgSimGetSatParam(&sat, sim) == ERR_SUCCESS) {
        sat->nCurCmd = 0;
        sat->pSatComData = nullptr;
        sat->pSetupMenu = nullptr;
    }
}

}  // namespace

extern "C" UINT32 CFW_SimInitStageBootProc(HAO hAo, CFW_EV* pEvent) { return StartupProc(hAo, pEvent); }
extern "C" UINT32 CFW_SimResetExProc(HAO hAo, CFW_EV* pEvent) { return StartupProc(hAo, pEvent); }

// ERR_SUCCESS from StartProcedure concerns only the start itself; the card's result arrives later
// as posted status events.
extern "C" UINT32 CFW_SimInit(BOOL bRstSim, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    gSimStatus[nSimID] = CFW_SIM_STATUS_END;
    g_SimInit3Status[nSimID] = 0;
    gSimStage3Finish[nSimID] = FALSE;
    auto* ctx = NewContext<CFW_SIMINITS>();
    // Checked before ForgetCard, so running out of memory leaves the PIN record and phonebook
    // sizes untouched, although the stage flags above are already reset.
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    ForgetCard(nSimID);
    PinNum[nSimID][0] = 1;
    // Presetting kReset tells StartupProc to treat the card as having answered already.
    if (!bRstSim) { ctx->nSm_SimInit_prevStatus = ctx->nSm_SimInit_currStatus = kReset; }
    return StartProcedure(CFW_SimInitStageBootProc, ctx, CFW_SHELL_UTI, nSimID, false);
}

// Does not call ForgetCard, unlike CFW_SimInit. Any flag other than 1 passes true to
// StartProcedure, as PIN entry does, where the boot passes false.
extern "C" UINT32 CFW_SimResetEx(UINT32 nUTI, CFW_SIM_ID nSimID, BOOL flag)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    auto* ctx = NewContext<CFW_SIMINITS>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    ctx->bRecovery = TRUE;
    PinNum[nSimID][1] = 1;
    return StartProcedure(CFW_SimResetExProc, ctx, static_cast<UINT16>(nUTI), nSimID, flag != 1);
}

// Registered by CardAnswered for card errors. The first failure starts a recovery; a second one
// before a reset has been answered means the card is gone, so its kept PIN is dropped and REMOVED
// is posted.
extern "C" HAO SimSpySimCard(CFW_EV* pEvent)
{
    if (pEvent == nullptr || pEvent->nEventId != API_SIM_STATUSERROR_IND) { return 0; }
    const CFW_SIM_ID sim = pEvent->nFlag;
    if (sim >= CFW_SIM_COUNT) { return 0; }
    const auto* ind = Body<api_SimStatusErrorInd_t>(pEvent);
    // A close is passed on and the slot set idle; it starts no recovery and leaves the drop flag
    // alone.
    if (ind->StatusError == API_SIM_STATUSERROR_CLOSE) {
        (void)CFW_SendSclMessage(API_SIM_CLOSE_IND, nullptr, sim);
        CFW_SetSimOCStatus(sim, CFW_SIM_OC_IDLE);
        return 0;
    }
    if (!gSimDropInd[sim]) {
        (void)CFW_SimResetEx(0x10000, sim, FALSE);
        (void)CFW_SendSclMessage(API_SIM_CLOSE_IND, nullptr, sim);
        gSimDropInd[sim] = TRUE;
    } else {
        CFW_SimForgetKeptPin(sim);
        CFW_SimPostStatus(CFW_SIM_STATUS_REMOVED, 0, 0xF0, sim);
    }
    CFW_SetSimOCStatus(sim, CFW_SIM_OC_IDLE);
    return 0;
}
