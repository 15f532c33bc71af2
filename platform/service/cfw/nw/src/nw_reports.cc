// The stack's reports to the static procedure: the circuit-switched registration (with its
// hold-back while packet data runs and the roaming correction by operator names), the packet
// registration, the signal quality and the network's name and time.
#include <cstring>

#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sat.h"
#include "cfw_shell.h"
#include "cfw_sim.h"
#include "cfw_task.h"
#include "nw_internal.h"
#include "cfw_gprs.h"

using namespace nw;

namespace {

enum : UINT16 { kMaskSq = 1u << 1, kMaskNwSrv = 1u << 2, kMaskRoam = 1u << 7, kMaskBitErr = 1u << 9 };
constexpr UINT8 kPsDetachedCause = 19;
constexpr UINT8 kLimitedService = 2;   // the stack's CS status
constexpr UINT8 kAtSearching = 2;
constexpr UINT8 kAtDenied = 3;
constexpr UINT8 kImsiOctets = 10;

UINT32 ToApp(CFW_SIM_ID sim) { return CFW_TRANS_ID(0, sim); }

bool ReportsOn(CFW_SIM_ID sim)
{
    UINT8 mode = 0;
    return CFW_CfgGetNwStatus(&mode, sim) == ERR_SUCCESS && (mode == 1 || mode == 2);
}

UINT16 Mask(CFW_SIM_ID sim)
{
    UINT16 mask = 0;
    return CFW_CfgGetIndicatorEvent(&mask, sim) == ERR_SUCCESS ? mask : 0;
}

// The stack camps on limited service also while it has no card to register with, as at power-on
// before the card is handed to it: that is no refusal by the network, the stack registers once
// it has the card. Only a stack that holds the card and stays on limited service was refused.
// This is the status the application sees.
UINT8 RegistrationStatus(const api_NwCsRegStatusInd_t& cs, CFW_SIM_ID sim)
{
    // A rejected location update stands while the stack searches or camps for emergency calls.
    if (cs.Status != 1 && cs.Cause != 0) { return kAtDenied; }
    // A status of 2 gets here only with cause 0, since a cause has already returned 3. Without an
    // open SIM it gives 2; with one, NetStatusApi2At gives 3.
    if (cs.Status == kLimitedService && CFW_GetSimOCStatus(sim) != CFW_SIM_OC_OPEN) { return kAtSearching; }
    return NetStatusApi2At(cs.Status, cs.Roaming);
}

// The toolkit's refresh chained through a communication restart: its next step at a CS report.
UINT32 RefreshStep(CFW_SIM_ID sim)
{
    // The low nibble is the step, the high nibble a variant that must survive each advance. 0x12
    // becomes 0x13 at one report and 0 at the next; 0x22 also calls CFW_SetComm on its way, after
    // 0x23 is stored, so that a resulting report finds step 3.
    UINT8& refresh = gSatFreshComm[sim];
    const UINT8 step = refresh & 0x0F;
    const bool patchWhileOff = (refresh & 0xF0) == 0x20;
    if (step == 2 && !patchWhileOff) {
        // The location file is patched by the SIM service's patch request, which this build
        // lacks; the refresh result follows at the next report.
        sxs_fprintf(kTrace, "NW: SIM %u location file not patched after the refresh", sim);
        refresh = static_cast<UINT8>((refresh & 0xF0) | 3);
    } else if (step == 2) {
        refresh = static_cast<UINT8>((refresh & 0xF0) | 3);
        UINT8 uti = 0;
        (void)CFW_GetFreeUTI(CFW_APP_SRV_ID, &uti);
        (void)CFW_SetComm(CFW_ENABLE_COMM, 1, uti, sim);
    } else if (step == 3) {
        refresh = 0;
        CFW_NW_STATUS_INFO status;
        if (const UINT32 r = CFW_NwGetStatus(&status, sim); r != ERR_SUCCESS) { return r; }
        (void)SendRefreshSclMsg(0, sim);
    }
    return ERR_SUCCESS;
}

// st already holds the new values, so those from before the report come in as arguments. The mask
// filters the first two events, not the status event further down.
void PostCsChanges(const api_NwCsRegStatusInd_t& cs, NW_SM_INFO& st, BOOL roamingBefore, BOOL availableBefore,
                   CFW_SIM_ID sim)
{
    const UINT16 mask = Mask(sim);
    const bool availabilityChanged = st.bNetAvailable != availableBefore;
    if ((mask & kMaskRoam) != 0 && st.bRoaming != roamingBefore) {
        Post(EV_CFW_NW_REG_STATUS_IND, st.bRoaming, 0, ToApp(sim), 1);
    }
    if ((mask & kMaskNwSrv) != 0 && (availabilityChanged || cs.Status == 0)) {
        Post(EV_CFW_NW_REG_STATUS_IND, st.bNetAvailable, 0, ToApp(sim), 0);
    }
    // CFW_NwQualReportConf reads this flag: while it is 1, signal values the mask allows are
    // posted even if unchanged. It stays set until the next CS report handled here rewrites it.
    st.sStatusInfo.nCsStatusChange = availabilityChanged ? 1 : 0;
    const CFW_SIM_ID other = sim == CFW_SIM_0 ? CFW_SIM_1 : CFW_SIM_0;
    const bool newArea = std::memcmp(cs.LAI, st.sStatusInfo.nAreaCode, sizeof cs.LAI) != 0;
    // While CFW_GetAoCount is not zero for the other SIM, a mere change of area is neither told
    // nor stored, so the next report still differs from nAreaCode. A change of availability and
    // statuses 0 and 2 pass regardless.
    if ((CFW_GetAoCount(CFW_CC_SRV_ID, other) == 0 && newArea) || availabilityChanged || cs.Status == 0 ||
        cs.Status == 2) {
        std::memcpy(st.sStatusInfo.nAreaCode, cs.LAI, sizeof cs.LAI);
        // With an open status of 1, limited service is told as 2 even where the record says 3:
        // Status 2 with cause 11 then reaches the application as status 2, cause 0.
        const UINT8 status = CFW_GetSimOpenStatus(sim) == 1 && cs.Status == 2 ? 2 : st.sStatusInfo.nStatus;
        // The stack repeats its report on every search cycle; the application hears each
        // outcome once: a new status, a new refusal cause, or a move to another area.
        const UINT8 cause = status == kAtDenied ? st.sStatusInfo.nCause : 0;
        if (newArea || status != st.nAppStatus || cause != st.nAppCause) {
            st.nAppStatus = status;
            st.nAppCause = cause;
            Post(EV_CFW_NW_REG_STATUS_IND, status, cause, ToApp(sim), 2);
        }
        // The shell reads limited service as "emergency calls possible", with or without a card.
        Post(EV_CFW_NW_REG_STATUS_IND, NetStatusApi2At(cs.Status, cs.Roaming), 0, CFW_TRANS_ID(CFW_SHELL_UTI, sim), 2);
    }
}

// The band, restart and registration requests the report completes.
void CompleteRequests(const api_NwCsRegStatusInd_t& cs, NW_SM_INFO& st, CFW_SIM_ID sim)
{
    if (st.bDetached && st.nCsStatusIndCount == 0) {
        st.nCsStatusIndCount = 1;   // the first report after a restart is the stack's old view
        return;
    }
    // Tested before bDetached, which may be set as well. Clearing all three flags keeps the
    // branches below from answering the same restart at the next report.
    if (st.bChangeBand) {
        st.bChangeBand = FALSE;
        st.bDetached = FALSE;
        st.bReselNW = FALSE;
        if (cs.Status == 1) {
            Post(EV_CFW_NW_SET_BAND_RSP, st.nBand, 0, st.nBandUTI, 0);
        } else {
            Post(EV_CFW_NW_SET_BAND_RSP, cs.Status == 2 ? ERR_CME_REGISTRATION_DENIED : ERR_CME_NOT_POSSIBLE, 0,
                 st.nBandUTI, 0xF0);
        }
    } else if (st.bDetached) {
        // bDetached is dropped only once the stack reports 1 or 2. Status 0 starts the stack again
        // with the flag still set, so the following report comes back to this branch.
        if (cs.Status == 1 || cs.Status == 2) {
            st.bDetached = FALSE;
            st.bReselNW = FALSE;
            if (st.nNetMode != 0) {
                UINT8 op[6];
                // A local copy, because CFW_NwSetRegistration copies its argument into
                // nAttOperatorId and memcpy must not get overlapping memory. That call also sets
                // bReselNW again, so the flag has to be cleared before it.
                std::memcpy(op, st.nAttOperatorId, sizeof op);
                (void)CFW_NwSetRegistration(op, st.nNetMode, st.nReselUTI, sim);
            } else {
                Post(EV_CFW_NW_SET_REGISTRATION_RSP, OperatorCopy(st.nOperatorId), 0,
                     CFW_TRANS_ID(st.nReselUTI, sim), 0);
            }
        } else if (cs.Status == 0) {
            (void)CFW_NwStartStack(st.nBand, sim);
        } else {
            sxs_fprintf(kTrace, "NW: SIM %u restarted, report status %u", sim, cs.Status);
        }
    } else if (st.bReselNW) {
        st.bReselNW = FALSE;
        // CFW_NwSetRegistration sets this flag; if it is no longer set, the report ends the wait
        // without an answer.
        if (!gNWTimerOutFlag[sim]) { return; }
        gNWTimerOutFlag[sim] = FALSE;
        if (cs.Status == 1) {
            Post(EV_CFW_NW_SET_REGISTRATION_RSP, OperatorCopy(st.nOperatorId), st.nNetMode != 0 ? 1 : 0, st.nCOPSUTI, 0);
        } else if (cs.Status == 2) {
            if (st.nNetMode == 4) {
                (void)COS_SetTimerEX(COS_FRAMEWORK_TASK, static_cast<UINT16>(CFW_NW_TIMER_PREF_LIST + sim), 0,
                                     CFW_NW_PREF_LIST_TICKS);
                st.bTimerneed = TRUE;
            }
            Post(EV_CFW_NW_SET_REGISTRATION_RSP, ERR_CME_REGISTRATION_DENIED, 0, st.nCOPSUTI, 0xF0);
        } else {
            Post(EV_CFW_NW_SET_REGISTRATION_RSP, ERR_CME_NOT_POSSIBLE, 0, st.nCOPSUTI, 0xF0);
        }
    }
}

UINT8 SqScale(UINT8 level)
{
    if (level <= 1) { return level; }
    if (level <= 10) { return 2; }
    if (level <= 20) { return 3; }
    return level <= 30 ? 4 : 5;
}

}  // namespace

// Roaming counts only for status 1, which becomes 5 instead of 1. Status 0 becomes 2, so a CS
// report never puts 0 into the record, the value on which CFW_NwSetRegistration turns down a stack
// that is not stopped.
UINT8 nw::NetStatusApi2At(UINT8 nStatusApi, BOOL bRoaming)
{
    switch (nStatusApi) {
    case 0: return 2;
    case 1: return bRoaming ? 5 : 1;
    case 2: return 3;
    default: return 4;
    }
}

UINT8 nw::GprsStatusApi2At(UINT8 nStatusApi, BOOL bRoaming)
{
    switch (nStatusApi) {
    case 0: return 0;
    case 1: return bRoaming ? 5 : 1;
    case 4: return 2;
    default: return 4;
    }
}

// A larger rssi gives a lower level, two steps to a level: 51 and 52 give 31, 53 gives 30, 113
// gives 0. The guards keep the result within 0 to 31; without them 40 would give 36 and 120 would
// wrap to 253.
UINT8 nw::LevelOfRssi(UINT8 rssi)
{
    if (rssi >= 114) { return 0; }
    if (rssi < 51) { return 31; }
    return static_cast<UINT8>(31 - (rssi - 51) / 2);
}

// Holds back a loss of CS service while packet data is active, so that the stack has nDelayTime to
// register again. Two flags per SIM carry the state: nTimeFlag says a first report has been seen,
// nFrstNCvFlag that the next loss may be held. A delay of 0 switches the holding off.
UINT32 nw::CFW_NWDelay(HAO hAo, const CFW_EV* pEvent, UINT32 bodyLen)
{
    constexpr UINT32 kGoOn = 2, kHeld = 0;
    CFW_SIM_ID sim = 0;
    if (pEvent->nEventId != API_NW_CSREGSTATUS_IND || bodyLen < sizeof(api_NwCsRegStatusInd_t) ||
        CFW_GetSimID(hAo, &sim) != ERR_SUCCESS || sim >= CFW_SIM_COUNT) {
        return kGoOn;
    }
    NW_CS_DELAY_INFO& d = gCSDelayInfo[sim];
    if (d.nDelayTime == 0) { return kGoOn; }
    if (!d.nTimeFlag) {
        d.nFrstNCvFlag = TRUE;
        d.nTimeFlag = TRUE;
        return kGoOn;
    }
    api_NwCsRegStatusInd_t cs;
    std::memcpy(&cs, reinterpret_cast<const void*>(static_cast<uintptr_t>(pEvent->nParam1)), sizeof cs);
    if (cs.Status == 1) {
        // A cleared flag means a loss has started the timer; registering again makes that loss
        // void, so the timer is stopped and the next loss may be held.
        if (!d.nFrstNCvFlag) { (void)COS_KillTimerEX(COS_FRAMEWORK_TASK, static_cast<UINT16>(CFW_NW_TIMER_CS_DELAY + sim)); }
        d.nFrstNCvFlag = TRUE;
    } else if (cs.Status == 0) {
        d.nCSInfo = cs;
        const auto* rec = static_cast<const NW_SM_INFO*>(CFW_GetAoUserData(hAo));
        // nStatus is still the one from before this report. Only 1 qualifies, so a loss while
        // roaming, 5, goes on at once, as does a repeated loss report after one was held.
        if (rec != nullptr && rec->sStatusInfo.nStatus == 1 && d.nFrstNCvFlag && ispdpactive(sim)) {
            d.nFrstNCvFlag = FALSE;
            (void)COS_SetTimerEX(COS_FRAMEWORK_TASK, static_cast<UINT16>(CFW_NW_TIMER_CS_DELAY + sim), 0, d.nDelayTime);
            return kHeld;
        }
    } else if (cs.Status == 2) {
        d.nCSInfo = cs;
    }
    return kGoOn;
}

// Corrects the stack's roaming flag in two passes, and the second has the last word: equal
// operator names clear it, then differing company names set it. A lookup that fails ends the work
// with the flag as it stands and still returns success.
UINT32 nw::CFW_ChangeRoamByPLMNName(api_NwCsRegStatusInd_t* pCsRegStatus, const UINT8* nOperatorId, CFW_SIM_ID nSimID)
{
    if (pCsRegStatus->Status != 1) { return ERR_SUCCESS; }
    UINT8* servingName = nullptr;
    if (CFW_CfgNwGetOperatorName(nOperatorId, &servingName) != ERR_SUCCESS) { return ERR_SUCCESS; }
    UINT8 imsi[kImsiOctets] = {};
    if (CFW_CfgGetIMSI(imsi, nSimID) != ERR_SUCCESS) { return ERR_SUCCESS; }
    UINT8 mncLen = 255;
    CFW_GetMNCLen(&mncLen, nSimID);
    // Any length but 3, the preset 255 included, counts as 2. An IMSI starting 123456 gives 1 2 3
    // 4 5 0x0F with two digits and 1 2 3 4 5 6 with three.
    if (mncLen != 3) { mncLen = 2; }
    // The IMSI's first digits: the high nibble of octet 1, then two a octet, low nibble first.
    const UINT8 home[6] = {static_cast<UINT8>(imsi[1] >> 4), static_cast<UINT8>(imsi[2] & 0x0F),
                           static_cast<UINT8>(imsi[2] >> 4), static_cast<UINT8>(imsi[3] & 0x0F),
                           static_cast<UINT8>(imsi[3] >> 4), static_cast<UINT8>(mncLen == 3 ? imsi[4] & 0x0F : 0x0F)};
    UINT8* homeName = nullptr;
    if (CFW_CfgNwGetOperatorName(home, &homeName) != ERR_SUCCESS) { return ERR_SUCCESS; }
    if (CFW_Cfg_strcmp(reinterpret_cast<const char*>(servingName), reinterpret_cast<const char*>(homeName)) == 0) {
        pCsRegStatus->Roaming = FALSE;
    }
    UINT8* servingCircle = nullptr;
    UINT8* homeCircle = nullptr;
    if (CFW_CfgNwGetCompanyName(nOperatorId, &servingCircle) != ERR_SUCCESS ||
        CFW_CfgNwGetCompanyName(home, &homeCircle) != ERR_SUCCESS) {
        return ERR_SUCCESS;
    }
    if (CFW_Cfg_strcmp(reinterpret_cast<const char*>(servingCircle), reinterpret_cast<const char*>(homeCircle)) != 0) {
        pCsRegStatus->Roaming = TRUE;
    }
    return ERR_SUCCESS;
}

// The order matters: nOperatorId is filled first because the roaming correction looks names up by
// it, and the correction precedes RegistrationStatus because it decides between 1 and 5. nAreaCode
// is not touched here, as PostCsChanges still compares with the old one.
UINT32 nw::CFW_NwCsStatusConf(api_NwCsRegStatusInd_t* pCsRegStatus, NW_SM_INFO* pSmInfo, CFW_SIM_ID nSimID)
{
    api_NwCsRegStatusInd_t& cs = *pCsRegStatus;
    NW_SM_INFO& st = *pSmInfo;
    std::memcpy(st.sStatusInfo.nCellId, cs.CellId, sizeof cs.CellId);
    (void)PlmnApi2Array(cs.LAI, st.nOperatorId);
    (void)CFW_ChangeRoamByPLMNName(&cs, st.nOperatorId, nSimID);
    st.sStatusInfo.nStatus = RegistrationStatus(cs, nSimID);
    st.sStatusInfo.nCause = cs.Status == 1 ? 0 : cs.Cause;
    st.sStatusInfo.nCurrRat = cs.Status == 1 ? 2 : 0;
    if (const UINT32 r = RefreshStep(nSimID); r != ERR_SUCCESS) { return r; }

    CFW_IND_EVENT_INFO ind{};
    (void)CFW_CfgGetIndicatorEventInfo(&ind, nSimID);
    ind.roam = cs.Roaming ? 1 : 0;
    (void)CFW_CfgSetIndicatorEventInfo(&ind, nSimID);
    const BOOL roamingBefore = st.bRoaming, availableBefore = st.bNetAvailable;
    st.bRoaming = cs.Roaming ? TRUE : FALSE;
    st.bNetAvailable = cs.Status == 1 ? TRUE : FALSE;
    if (ReportsOn(nSimID)) { PostCsChanges(cs, st, roamingBefore, availableBefore, nSimID); }
    // Outside the ReportsOn check, so a waiting request is answered even with reports switched
    // off.
    CompleteRequests(cs, st, nSimID);
    return ERR_SUCCESS;
}

UINT32 nw::CFW_NwPsStatusConf(const api_NwPsRegStatusInd_t* pPsRegStatus, NW_SM_INFO* pSmInfo, UINT32 nUTI,
                              CFW_SIM_ID nSimID)
{
    api_NwPsRegStatusInd_t ps = *pPsRegStatus;
    NW_SM_INFO& st = *pSmInfo;
    if (ps.Status == 1) {
        st.nGprsAttState = 1;
    } else if (ps.Status == 0 && ps.Cause == kPsDetachedCause) {
        st.nGprsAttState = 0;
    }
    // Packet roaming follows the corrected CS result: with CS status 1, a registered packet status
    // becomes 1 rather than 5.
    if (ps.Status == 1 && ps.Roaming && st.sStatusInfo.nStatus == 1) { ps.Roaming = FALSE; }
    CFW_NW_STATUS_INFO& info = st.sGprsStatusInfo;
    info.nStatus = GprsStatusApi2At(ps.Status, ps.Roaming);
    info.PsType = ps.NwType;
    info.nAreaCode[0] = ps.RAI[3];
    info.nAreaCode[1] = ps.RAI[4];
    std::memcpy(info.nCellId, ps.CellId, sizeof ps.CellId);
    const UINT32 trans = nUTI | static_cast<UINT32>(nSimID) << 24;
    // Taken out first, as each branch clears st.func: a callback serves one report only. An
    // nAttach of 1 waits for an attach, 0 for a detach; otherwise the report is at most an
    // indication.
    COS_CALLBACK_FUNC_T func = st.func;
    if (st.nAttach == 1) {
        st.nAttach = kNoPacketRequest;
        st.func = nullptr;
        if (ps.Status == 1) {
            (void)CFW_PostGPRSNotifyEvent(EV_CFW_GPRS_ATT_RSP, 0, 0, trans, 1, func);
        } else {
            (void)CFW_PostGPRSNotifyEvent(EV_CFW_GPRS_ATT_RSP, ERR_CME_GPRS_ATTACH_FAILED, 0, trans, 0xF1, func);
        }
    } else if (st.nAttach == 0) {
        st.nAttach = kNoPacketRequest;
        st.func = nullptr;
        if (ps.Status == 0) {
            (void)CFW_PostGPRSNotifyEvent(EV_CFW_GPRS_ATT_RSP, 0, 0, trans, 0, func);
        } else {
            (void)CFW_PostGPRSNotifyEvent(EV_CFW_GPRS_ATT_RSP, ERR_CME_GPRS_ATTACH_FAILED, 0, trans, 0xF0, func);
        }
    } else if (ReportsOn(nSimID)) {
        st.func = nullptr;
        // Area and cell packed into one word: RAI octets 0x12 0x34 and cell octets 0x56 0x78 give
        // 0x12345678.
        const UINT32 where = static_cast<UINT32>(ps.RAI[3]) << 24 | static_cast<UINT32>(ps.RAI[4]) << 16 |
                             static_cast<UINT32>(ps.CellId[0]) << 8 | ps.CellId[1];
        (void)CFW_PostGPRSNotifyEvent(EV_CFW_GPRS_STATUS_IND, info.nStatus, where, trans, 2, func);
    } else {
        st.func = nullptr;
    }
    return ERR_SUCCESS;
}

UINT32 nw::CFW_NwQualReportConf(const api_QualReportCnf_t* pQualReport, NW_SM_INFO* pSmInfo, CFW_SIM_ID nSimID)
{
    NW_SM_INFO& st = *pSmInfo;
    CFW_IND_EVENT_INFO ind{};
    (void)CFW_CfgGetIndicatorEventInfo(&ind, nSimID);
    const UINT8 level = LevelOfRssi(pQualReport->Rssi);
    const UINT8 ber = ind.call ? pQualReport->RxQual : kNoMeasure;
    // Compared before the record takes the new values. These are stored even if nothing is posted,
    // so the comparison is with the last report, not the last event.
    const bool levelSame = level == st.Rssi, berSame = ber == st.Ber;
    const bool forced = st.sStatusInfo.nCsStatusChange == 1;
    st.Rssi = level;
    st.Ber = ber;
    const UINT16 mask = Mask(nSimID);
    const bool sq = (mask & kMaskSq) != 0, bitErr = (mask & kMaskBitErr) != 0;
    UINT32 p1 = 0, p2 = 0;
    bool post = false;
    if (sq && bitErr) {
        post = !(levelSame && berSame) || forced;
        p1 = level;
        p2 = ber;
    } else if (sq) {
        post = !levelSame || forced;
        p1 = level;
    } else if (bitErr) {
        post = !berSame || forced;
        p2 = ber;
    }
    if (!post) { return ERR_SUCCESS; }
    ind.sq = SqScale(level);
    ind.bit_err = ber;
    (void)CFW_CfgSetIndicatorEventInfo(&ind, nSimID);
    Post(EV_CFW_NW_SIGNAL_QUALITY_IND, p1, p2, ToApp(nSimID), 0);
    return ERR_SUCCESS;
}

UINT32 nw::_SendNetWorkInfo2Uplayer(const CFW_NW_NETWORK_INFO* nEvParam, CFW_SIM_ID nSimID)
{
    if (nEvParam == nullptr) { return 4; }
    // The event carries a pointer, so the data must outlive the caller's structure. After the post
    // the copy is not freed here; it goes with the event.
    auto* info = static_cast<CFW_NW_NETWORK_INFO*>(CSW_Malloc(sizeof(CFW_NW_NETWORK_INFO)));
    if (info == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    std::memcpy(info, nEvParam, sizeof *info);
    bool any = false;
    for (UINT8& b : info->nUniversalTimeZone) {
        // Swaps the two halves of an octet, 0x42 becoming 0x24. The octet at index 6 keeps its
        // form but still counts in the test for an all-zero time, which is not told at all.
        if (&b != &info->nUniversalTimeZone[6]) { b = static_cast<UINT8>(b << 4 | b >> 4); }
        any = any || b != 0;
    }
    if (!any) {
        (void)CSW_Free(info);
        return ERR_SUCCESS;
    }
    Post(EV_CFW_NW_NETWORKINFO_IND, static_cast<UINT32>(reinterpret_cast<uintptr_t>(info)), 0, ToApp(nSimID), 0);
    return ERR_SUCCESS;
}
