// The cell-information test: the stack reports the serving cell and the neighbours periodically
// while the test runs; the procedure keeps the latest values and tells the requester each time.
#include <cstring>

#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "cos.h"
#include "emod_internal.h"

namespace {

// The code a start with neither cell kind selected passes to the requester, as the first parameter
// of EV_CFW_TSM_INFO_IND.
constexpr UINT32 ERR_CME_NOTHING_SELECTED = 0x10080065u;
// Values of nNextState. The zero of a freshly cleared record is neither of them, so an event that
// came before CFW_AO_START would take the procedure's last branch and unregister the test.
constexpr UINT8 kStart = 1, kReporting = 2;

// The serving area starts right behind the header. Null means that kind was not selected and the
// block has no room for it, so callers test the result before they touch it.
CFW_TSM_CURR_CELL_INFO* Serving(CFW_TSM_GET_INFO* info)
{
    return info->SelecNum.nServingCell ? reinterpret_cast<CFW_TSM_CURR_CELL_INFO*>(info + 1) : nullptr;
}

// The neighbour area's place depends on the selection: directly behind the header when it is
// alone, otherwise one CFW_TSM_CURR_CELL_INFO further on. The order must match the size computed
// in CFW_EmodOutfieldTestStart, or the pointer would run past the block.
CFW_TSM_ALL_NEBCELL_INFO* Neighbours(CFW_TSM_GET_INFO* info)
{
    if (!info->SelecNum.nNeighborCell) { return nullptr; }
    auto* after = reinterpret_cast<UINT8*>(info + 1);
    if (info->SelecNum.nServingCell) { after += sizeof(CFW_TSM_CURR_CELL_INFO); }
    return reinterpret_cast<CFW_TSM_ALL_NEBCELL_INFO*>(after);
}

// Asks the stack to begin (start 1) or cease (start 0) the periodic reports named by id. The
// message body is that single octet.
UINT32 SendReportRequest(UINT32 id, UINT8 start, CFW_SIM_ID sim)
{
    auto* body = static_cast<UINT8*>(CFW_MemAllocMessageStructure(1));
    if (body == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *body = start;   // StartReport
    return CFW_SendSclMessage(id, body, sim);
}

// The event carries no cell data: p2 gives the kind that was refreshed, and the application
// fetches the values with CFW_GetCellInfo. The transaction comes from the test's own handle, so
// the event bears the UTI given at the start.
void Tell(HAO hAo, UINT32 p1, UINT32 p2, UINT8 type)
{
    (void)CFW_PostNotifyEvent(EV_CFW_TSM_INFO_IND, p1, p2, CFW_GetAoEventTrans(hAo), type);
}

// A start that failed: the procedure goes and the requester learns why.
UINT32 StartFailed(HAO hAo, UINT32 code)
{
    // Read before the handle is unregistered, since the notification below still needs the
    // requester's transaction.
    const UINT32 trans = CFW_GetAoEventTrans(hAo);
    (void)CFW_UnRegisterAO(CFW_EMOD_SRV_ID, hAo);
    (void)CFW_PostNotifyEvent(EV_CFW_TSM_INFO_IND, code, 0, trans, 0xF0);
    return code;
}

// Overwrites the kept value only when the bytes differ. It sets changed but does not clear it, so
// the caller must start it at false.
template <typename T>
void Keep(T& kept, const T& value, bool& changed)
{
    if (std::memcmp(&kept, &value, sizeof value) != 0) {
        kept = value;
        changed = true;
    }
}

// Answers under the UTI passed to the end, not the one the test was started with. The outcome of
// the removal goes out as the first parameter, and type 0xF0 marks a failure.
void Stopped(HAO hAo, UINT16 uti, CFW_SIM_ID sim)
{
    const UINT32 removed = CFW_UnRegisterAO(CFW_EMOD_SRV_ID, hAo);
    (void)CFW_PostNotifyEvent(EV_CFW_TSM_STOP_RSP, removed, 0, CFW_TRANS_ID(uti, sim), removed == ERR_SUCCESS ? 0 : 0xF0);
}

// Finds the SIM's test in whatever state it is; callers take 0 as no test.
HAO TestOf(CFW_SIM_ID sim) { return CFW_GetAoHandle(0, CFW_AO_ANY_STATE, CFW_EMOD_SRV_ID, sim); }

}  // namespace

// TRUE means the arrays differ, not that they match; with nSize 0 the answer is FALSE.
extern "C" BOOL ArrayCopare(const UINT8* Src1, const UINT8* Src2, UINT8 nSize)
{
    return std::memcmp(Src1, Src2, nSize) != 0 ? TRUE : FALSE;
}

// Fills a local copy field by field and stores it in one assignment if something differs. The
// result says whether the kept values changed; the procedure ignores it and notifies on each
// serving report, changed or not.
extern "C" BOOL CurrCellDataParse(CFW_TSM_CURR_CELL_INFO* pKept, const api_CurCellInfoInd_t* r)
{
    CFW_TSM_CURR_CELL_INFO v = *pKept;
    v.nTSM_Arfcn = r->Arfcn;
    std::memcpy(v.nTSM_LAI, r->Lai, sizeof v.nTSM_LAI);
    v.nTSM_RAC = r->Rac;
    std::memcpy(v.nTSM_CellID, r->CellId, sizeof v.nTSM_CellID);
    v.nTSM_Bsic = r->Bsic;
    v.nTSM_BCCHDec = r->BcchDec;
    v.nTSM_NetMode = r->Nmo;
    v.nTSM_AvRxLevel = r->Rla;
    v.nTSM_MaxTxPWR = r->MTxPower;
    v.nTSM_C1Value = r->C1;
    v.nTSM_BER = r->Ber;
    v.nTSM_TimeADV = r->Ta;
    v.nTSM_CCCHconf = r->CCCHconf;
    v.nTSM_RxQualFull = r->RxQualFull;
    v.nTSM_RxQualSub = r->RxQualSub;
    v.nTSM_C2 = r->C2;
    v.nTSM_CurrChanType = r->CurrChanType;
    v.nTSM_CurrChanMode = r->CurrChanMode;
    v.nTSM_CurrBand = r->CurrBand;
    v.nTSM_MaxRetrans = r->MaxRetrans;
    v.nTSM_BsAgBlkRes = r->BsAgBlkRes;
    std::memcpy(v.nTSM_AC, r->AC, sizeof v.nTSM_AC);
    v.nTSM_RxLevAccMin = r->RxLevAccMin;
    v.bTSM_EC = r->EC;
    v.bTSM_SI7_8 = r->SI7_8;
    v.bTSM_ATT = r->ATT;
    bool changed = false;
    Keep(*pKept, v, changed);
    return changed ? TRUE : FALSE;
}

// Works like CurrCellDataParse on the neighbour list. Entries beyond the new count keep their
// former values: after a report of 4 cells and then one of 2, entries 2 and 3 still hold old data,
// so readers must stop at nTSM_NebCellNUM.
extern "C" BOOL NeighborCellDataParse(CFW_TSM_ALL_NEBCELL_INFO* pKept, const api_AdjCellInfoInd_t* r)
{
    CFW_TSM_ALL_NEBCELL_INFO v = *pKept;
    // The count is bounded twice: by the report's own array, so that the loop does not read past
    // it, and then by the 6 places kept here. A count of 3 stays 3, while a larger one yields at
    // most 6 and the remaining cells are dropped.
    const UINT8 reported = r->AdjCellNb < API_ADJ_CELL_MAX ? r->AdjCellNb : API_ADJ_CELL_MAX;
    v.nTSM_NebCellNUM = reported < CFW_TSM_NEIGHBOR_MAX ? reported : CFW_TSM_NEIGHBOR_MAX;
    for (UINT8 i = 0; i < v.nTSM_NebCellNUM; ++i) {
        const api_AdjCellElem_t& e = r->AdjCellElem[i];
        CFW_TSM_NEIGHBOR_CELL_INFO& n = v.nTSM_NebCell[i];
        n.nTSM_Arfcn = e.Arfcn;
        n.nTSM_Bsic = e.Bsic;
        n.nTSM_BCCHDec = e.BcchDec;
        n.nTSM_AvRxLevel = e.Rla;
        n.nTSM_RxLevAM = e.Ram;
        n.nTSM_MaxTxPWR = e.MTxPower;
        n.nTSM_C1Value = e.C1;
        std::memcpy(n.nTSM_LAI, e.Lai, sizeof n.nTSM_LAI);
        std::memcpy(n.nTSM_CellID, e.CellId, sizeof n.nTSM_CellID);
    }
    bool changed = false;
    Keep(*pKept, v, changed);
    return changed ? TRUE : FALSE;
}

// Runs the test as a small state machine. CFW_AO_START sends the selected requests and moves to
// kReporting; from then on each report is stored and announced. Once bClose is set, only the start
// triggered by the end has an effect.
extern "C" UINT32 CFW_EmodOutfieldTestProc(HAO hAo, CFW_EV* pEvent)
{
    auto* info = static_cast<CFW_TSM_GET_INFO*>(CFW_GetAoUserData(hAo));
    if (info == nullptr || pEvent == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    CFW_SIM_ID sim = 0;
    (void)CFW_GetSimID(hAo, &sim);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
    if (info->bClose) {
        // Reports after the end are taken and dropped; the end's own start removes the test.
        if (pEvent == CFW_AO_START) { Stopped(hAo, info->nEndUti, sim); }
        return ERR_SUCCESS;
    }
    // A start is taken as a fresh beginning whatever the state was; the closing case has already
    // returned above.
    if (pEvent == CFW_AO_START) { info->nState.nNextState = kStart; }
    if (info->nState.nNextState == kStart) {
        if (!info->SelecNum.nServingCell && !info->SelecNum.nNeighborCell) {
            (void)StartFailed(hAo, ERR_CME_NOTHING_SELECTED);
            return ERR_SUCCESS;
        }
        if (info->SelecNum.nServingCell) {
            const UINT32 r = SendReportRequest(API_CURCELL_INFO_REQ, 1, sim);
            if (r != ERR_SUCCESS) { return StartFailed(hAo, r); }
        }
        if (info->SelecNum.nNeighborCell) {
            // Without message memory the requester is told as for the serving cell: it would
            // otherwise wait for a report that never comes. The serving cell's reports, asked for
            // already, would run on with no test to take them.
            const UINT32 r = SendReportRequest(API_ADJCELL_INFO_REQ, 1, sim);
            if (r != ERR_SUCCESS) {
                if (info->SelecNum.nServingCell) { (void)SendReportRequest(API_CURCELL_INFO_REQ, 0, sim); }
                return StartFailed(hAo, r);
            }
        }
        info->nState.nCurrState = kStart;
    } else if (info->nState.nNextState == kReporting) {
        // nParam1 holds the address of the report, so an event with zero there is passed over.
        // CFW_AO_START is ruled out first because it is a marker, not an event whose fields can be
        // read.
        if (pEvent != CFW_AO_START && pEvent->nParam1 != 0) {
            if (pEvent->nEventId == API_CURCELL_INFO_IND && Serving(info) != nullptr) {
                (void)CurrCellDataParse(Serving(info), reinterpret_cast<const api_CurCellInfoInd_t*>(pEvent->nParam1));
                Tell(hAo, 0, 1, 0);
            } else if (pEvent->nEventId == API_ADJCELL_INFO_IND && Neighbours(info) != nullptr) {
                (void)NeighborCellDataParse(Neighbours(info), reinterpret_cast<const api_AdjCellInfoInd_t*>(pEvent->nParam1));
                Tell(hAo, 0, 2, 0);
            }
            info->nState.nCurrState = kReporting;
        }
    } else {
        (void)CFW_UnRegisterAO(CFW_EMOD_SRV_ID, hAo);
        return ERR_SUCCESS;
    }
    info->nState.nNextState = kReporting;
    return ERR_SUCCESS;
}

// Allocates one block for the header and the selected areas, registers it with the procedure and
// returns. The stack's requests are sent later, when the procedure gets CFW_AO_START, so
// ERR_SUCCESS here does not mean that reports are coming; a later failure arrives as
// EV_CFW_TSM_INFO_IND with type 0xF0.
extern "C" UINT32 CFW_EmodOutfieldTestStart(CFW_TSM_FUNCTION_SELECT* pSelecFUN, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (pSelecFUN == nullptr || CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    if (CFW_IsFreeUTI(nUTI, CFW_EMOD_SRV_ID) != ERR_SUCCESS) { return ERR_CFW_UTI_BUSY; }
    const UINT32 size = sizeof(CFW_TSM_GET_INFO) + (pSelecFUN->nServingCell ? sizeof(CFW_TSM_CURR_CELL_INFO) : 0) +
                        (pSelecFUN->nNeighborCell ? sizeof(CFW_TSM_ALL_NEBCELL_INFO) : 0);
    auto* info = static_cast<CFW_TSM_GET_INFO*>(CSW_Malloc(size));
    if (info == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    // Clearing the whole block puts the state at 0 and bClose at FALSE, and lets CFW_GetCellInfo
    // return zeros until the first report.
    std::memset(static_cast<void*>(info), 0, size);
    info->SelecNum.nServingCell = pSelecFUN->nServingCell != 0;
    info->SelecNum.nNeighborCell = pSelecFUN->nNeighborCell != 0;
    const HAO hAo = CFW_RegisterAo(CFW_EMOD_SRV_ID, info, CFW_EmodOutfieldTestProc, nSimID);
    // Without a handle nothing else refers to the block, so it is released here.
    if (hAo == 0) {
        (void)CSW_Free(info);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    (void)CFW_SetUTI(hAo, nUTI, 0);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}

// Either pointer may be null, and an area that was not selected leaves its output untouched; both
// cases still return ERR_SUCCESS. The caller must therefore know what it selected.
extern "C" UINT32 CFW_GetCellInfo(CFW_TSM_CURR_CELL_INFO* pCurrCellInfo, CFW_TSM_ALL_NEBCELL_INFO* pNeighborCellInfo,
                                  CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    const HAO hAo = TestOf(nSimID);
    auto* info = hAo != 0 ? static_cast<CFW_TSM_GET_INFO*>(CFW_GetAoUserData(hAo)) : nullptr;
    if (info == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    if (Serving(info) != nullptr && pCurrCellInfo != nullptr) { *pCurrCellInfo = *Serving(info); }
    if (Neighbours(info) != nullptr && pNeighborCellInfo != nullptr) { *pNeighborCellInfo = *Neighbours(info); }
    return ERR_SUCCESS;
}

// Only sends the stop requests and marks the test; the procedure later removes it and sends
// EV_CFW_TSM_STOP_RSP. If the second request fails after the first was sent, bClose is still FALSE
// and a repeated call sends both again.
extern "C" UINT32 CFW_EmodOutfieldTestEnd(UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    const HAO hAo = TestOf(nSimID);
    auto* info = hAo != 0 ? static_cast<CFW_TSM_GET_INFO*>(CFW_GetAoUserData(hAo)) : nullptr;
    if (info == nullptr) { return ERR_CFW_NOT_FOUND; }
    if (info->bClose) { return ERR_CFW_NOT_FOUND; }   // already ending
    // A stop that cannot be sent leaves the test running, so that the requester can end it again.
    if (info->SelecNum.nServingCell) {
        if (const UINT32 r = SendReportRequest(API_CURCELL_INFO_REQ, 0, nSimID); r != ERR_SUCCESS) { return r; }
    }
    if (info->SelecNum.nNeighborCell) {
        if (const UINT32 r = SendReportRequest(API_ADJCELL_INFO_REQ, 0, nSimID); r != ERR_SUCCESS) { return r; }
    }
    info->bClose = TRUE;
    // The test is removed and the end answered in the framework task, where the answer is
    // delivered at once rather than waiting in the queue for the framework's next message.
    info->nEndUti = nUTI;
    return CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
}
