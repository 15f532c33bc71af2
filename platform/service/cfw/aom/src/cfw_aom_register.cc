// Procedure objects: registration, the handle checks, the creator slots, the accessors, and the
// calls into a procedure that may release itself while it runs.
#include <cstring>

#include "cfw_aom_dispatch.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "cos.h"
#include "dbg_assert.h"
#include "hal_critical_section.h"

// Holds the procedure objects from registration until they are freed, and the tables the scheduler
// works on. CFW_RegisterAo puts a new object in the g_live registry without filing it; filing
// waits until a trigger reaches the scheduler. Functions that take a handle look it up with Live
// first, so a released one is not dereferenced. Call records which procedures are running, and
// Free marks them through NoteReleased, so the caller learns whether the object still exists.
AO_CB aom::g_cb[CFW_AO_CB_COUNT];
bool aom::g_goOn[CFW_AO_CB_COUNT];
PFN_EV_IND_TRIGGER_PORC aom::g_creators[aom::kCreatorSlots];
PFN_CFW_DEFAULT_PROC CFW_Sys_Default_Proc;

namespace {

using namespace aom;

// Every registered procedure. Registration runs in the requester's task, release in the
// framework task: the list changes in a critical section.
AO_CONTENT* g_live;

// The procedures being called, innermost last, and whether each was released meanwhile.
constexpr int kCallDepth = 4;
const AO_CONTENT* g_calling[kCallDepth];
bool g_released[kCallDepth];
int g_depth;

// Message ids of the creator slots, in slot order (slot 7 has none).
constexpr UINT32 kCreatorIds[] = {
    API_CC_SETUP_IND, API_SMSPP_RECEIVE_IND, API_PDP_CTXACTIVATE_IND, API_SIM_STATUSERROR_IND,
    93u /* EV_TIMER */, API_SS_ACTION_IND, API_SMSCB_RECEIVE_IND,
};
// The ids must stand in the order of the kCreator enumerators; an entry added or lost early in the
// table would shift positions 4 and 6, which are checked here.
static_assert(kCreatorIds[kCreatorTimer] == 93u && kCreatorIds[kCreatorCellBroadcast] == API_SMSCB_RECEIVE_IND);

int CreatorSlot(UINT32 id)
{
    // Both cell broadcast messages share a slot, so registering a creator for one replaces that of
    // the other.
    if (id == API_SMSCB_PAGE_IND) { return kCreatorCellBroadcast; }
    for (int i = 0; i < static_cast<int>(std::size(kCreatorIds)); ++i) {
        if (kCreatorIds[i] == id) { return i; }
    }
    return -1;
}

}  // namespace

AO_CONTENT* aom::Live(HAO h)
{
    if (h == 0) { return nullptr; }
    CriticalSection cs;
    for (AO_CONTENT* ao = g_live; ao != nullptr; ao = ao->NextLive) {
        if (HandleOf(ao) == h) {
            // Null user data counts as damage: a procedure registered without any is never found
            // by its handle.
            return ao->nServiceID < CFW_AO_CB_COUNT && ao->UserData != nullptr ? ao : nullptr;
        }
    }
    return nullptr;
}

bool aom::Call(AO_CONTENT* ao, CFW_EV* ev)
{
    if (ao->pAO_Proc == nullptr) { return true; }
    if (g_depth == kCallDepth) {
        dbg_AssertUtil("File:%s Line:%d ASSERT", "src/cfw_aom_sche", __LINE__);
    }
    // Kept in a local because nested calls move g_depth. If A at level 0 leads to B at level 1 and
    // B releases A, level 0 is marked and the outer Call returns false.
    const int level = g_depth++;
    g_calling[level] = ao;
    g_released[level] = false;
    (void)ao->pAO_Proc(HandleOf(ao), ev);
    --g_depth;
    return !g_released[level];
}

void aom::NoteReleased(const AO_CONTENT* ao)
{
    // One procedure may be running at several levels, so the search goes on after a match.
    for (int i = 0; i < g_depth; ++i) {
        if (g_calling[i] == ao) { g_released[i] = true; }
    }
}

// Once this succeeds the user data belongs to the procedure and Free returns it to the framework
// heap; when 0 is returned it stays with the caller.
extern "C" HAO CFW_RegisterAo(UINT32 nServiceId, PVOID pUserData, PFN_AO_PORC pfnAoProc, CFW_SIM_ID nSimID)
{
    if (nServiceId > CFW_MAX_SRV_ID || nSimID >= CFW_SIM_COUNT) {
        sxs_fprintf(kErrorTrace, "CFW_RegisterAo: service %u SIM %u has no control block", nServiceId, nSimID);
        return 0;
    }
    auto* ao = static_cast<AO_CONTENT*>(CSW_Malloc(sizeof(AO_CONTENT)));
    if (ao == nullptr) {
        sxs_fprintf(kErrorTrace, "CFW_RegisterAo: framework heap full");
        return 0;
    }
    std::memset(ao, 0, sizeof *ao);
    ao->pAO_Proc = pfnAoProc;
    ao->UserData = pUserData;
    // Service 3 on SIM 1 gets block 7.
    ao->nServiceID = nServiceId * 2 + nSimID;
    ao->nSimID = nSimID;
    ao->AO_NextState = 1;
    // The object is filled in before it is linked, so other tasks never find it half set up.
    CriticalSection cs;
    ao->NextLive = g_live;
    g_live = ao;
    return HandleOf(ao);
}

// The procedure leaves the registry and its memory is returned.
void aom::Free(AO_CONTENT* ao)
{
    {
        CriticalSection cs;
        for (AO_CONTENT** p = &g_live; *p != nullptr; p = &(*p)->NextLive) {
            if (*p == ao) {
                *p = ao->NextLive;
                break;
            }
        }
    }
    // Both steps need the object's address or control block, so they come before its memory is
    // returned.
    NoteReleased(ao);
    DropStarts(ao);
    (void)CSW_Free(ao->UserData);
    (void)CSW_Free(ao);
}

// Mode 2 replaces only the service sub-identifier, other modes only the UTI: UTI 0x12 followed by
// mode 2 with 0x05 gives the word 0x1205.
extern "C" UINT32 CFW_SetUTI(HAO hAO, UINT16 nUTI, UINT8 mode)
{
    AO_CONTENT* ao = Live(hAO);
    if (ao == nullptr) { return ERR_CFW_INVALID_HANDLE; }
    if (mode == 2) {
        ao->UTI = (ao->UTI & ~0xFFu) | (nUTI & 0xFFu);
    } else {
        ao->UTI = (ao->UTI & 0xFF0000FFu) | (static_cast<UINT32>(nUTI) << 8);
    }
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_SetAoProcCode(HAO hAO, UINT32 nProcCode)
{
    AO_CONTENT* ao = Live(hAO);
    if (ao == nullptr) { return ERR_CFW_INVALID_HANDLE; }
    ao->nProcCode = nProcCode;
    // A procedure in the ready queue only stores the code and waits its turn. Promotion sets the
    // state to filed before calling this, so that the trigger is sent.
    if (ao->AO_State != CFW_AO_STATE_READY && nProcCode == CFW_AO_PROC_CODE_CONTINUE) {
        HAO h = hAO;
        (void)CFW_AoTriggerTaskSch(&h);
    }
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_AoTriggerTaskSch(HAO* pAOC)
{
    const AO_CONTENT* ao = Live(*pAOC);
    // A stale handle is still posted, under SIM 0; the scheduler looks it up again and rejects it.
    const CFW_SIM_ID sim = ao != nullptr ? ao->nSimID : CFW_SIM_0;
    (void)CFW_BalSendMessage(CFW_MBX, CFW_AO_TRIGGER_MSG, pAOC, sizeof *pAOC, sim);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_SetSpecialAo(HAO hAO)
{
    AO_CONTENT* ao = Live(hAO);
    if (ao == nullptr) { return ERR_CFW_INVALID_HANDLE; }
    // Read only when the procedure is filed, so it has to be set before the first trigger is
    // handled.
    ao->nWhichAO = kWantsSpecial;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_RegisterCreateAoProc(UINT32 nEventId, PFN_EV_IND_TRIGGER_PORC pfnProc)
{
    const int slot = CreatorSlot(nEventId);
    if (slot < 0) { return ERR_CFW_NOT_FOUND; }
    g_creators[slot] = pfnProc;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_RegSysDefaultProc(PFN_CFW_DEFAULT_PROC pfnProc)
{
    CFW_Sys_Default_Proc = pfnProc;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_SetServiceId(UINT32)
{
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_GetAoState(HAO hAO)
{
    const AO_CONTENT* ao = Live(hAO);
    return ao != nullptr ? ao->AO_State : ERR_CFW_INVALID_HANDLE;
}

extern "C" UINT32 CFW_SetAoState(HAO hAO, UINT32 nState)
{
    AO_CONTENT* ao = Live(hAO);
    if (ao == nullptr) { return ERR_CFW_INVALID_HANDLE; }
    // The scheduler reads the same field: a procedure that sets CFW_AO_STATE_READY here is no
    // longer started by triggers.
    ao->AO_State = nState;
    return ERR_SUCCESS;
}

extern "C" PVOID CFW_GetAoUserData(HAO hAO)
{
    const AO_CONTENT* ao = Live(hAO);
    return ao != nullptr ? ao->UserData : nullptr;
}

extern "C" UINT32 CFW_GetUTI(HAO hAO, UINT32* pUTI)
{
    const AO_CONTENT* ao = Live(hAO);
    if (ao == nullptr || pUTI == nullptr) { return ERR_CFW_INVALID_HANDLE; }
    *pUTI = ao->UTI;
    return ERR_SUCCESS;
}

// Gives the low 8 bits of the UTI only: 0x1005 is returned as 0x05.
extern "C" UINT32 CFW_GetUsingUTI(HAO hAO, UINT8* pUTI)
{
    const AO_CONTENT* ao = Live(hAO);
    if (ao == nullptr || pUTI == nullptr) { return ERR_CFW_INVALID_HANDLE; }
    *pUTI = static_cast<UINT8>(ao->UTI >> 8);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_GetAoEventTrans(HAO hAO)
{
    const AO_CONTENT* ao = Live(hAO);
    if (ao == nullptr) { return 0; }
    // The SIM takes the place of the word's top byte: 0x1205 on SIM 1 gives 0x01001205.
    return (ao->UTI & 0x00FFFFFFu) | static_cast<UINT32>(ao->nSimID) << 24;
}

extern "C" UINT32 CFW_GetSimID(HAO hAO, CFW_SIM_ID* pSimId)
{
    const AO_CONTENT* ao = Live(hAO);
    if (ao == nullptr || pSimId == nullptr) { return ERR_CFW_INVALID_HANDLE; }
    *pSimId = ao->nSimID;
    return ERR_SUCCESS;
}

// The manager's tables at framework power-on. Procedures of an earlier power-on are forgotten,
// not freed: after a chip reset their memory belongs to heaps that no longer exist.
void aom::ClearTables()
{
    std::memset(g_cb, 0, sizeof g_cb);
    std::memset(g_goOn, 0, sizeof g_goOn);
    std::memset(g_creators, 0, sizeof g_creators);
    CFW_Sys_Default_Proc = nullptr;
    // Calls cut short by a reset never came back to lower the depth.
    g_depth = 0;
    CriticalSection cs;
    g_live = nullptr;
}
