// What the procedure manager's files share: the procedure object, the control blocks of the 22
// services x SIMs, the creator slots, the list operations and the calls into procedures.
#pragma once

#include "cfw_aom.h"
#include "cfw_errors.h"
#include "sxs_io.h"

// One procedure, allocated from the framework heap; HAO is its address.
struct AO_CONTENT {
    UINT32 UTI;                  // transaction word: UTI bits 8-23, service sub-identifier bits 0-7
    UINT32 nProcCode;            // CFW_AO_PROC_CODE_*
    void* UserData;              // the procedure's context, freed with it
    PFN_AO_PORC pAO_Proc;
    UINT32 AO_State;             // CFW_AO_STATE_* when filed, then the procedure's own state
    UINT32 AO_NextState;         // 1 from registration until filed
    PFN_CFW_EV_PORC pfnEvProc;   // per-procedure hook: nothing sets it
    void* pEventUserData;
    AO_CONTENT* NextAO;          // active list or ready queue
    UINT32 nServiceID;           // control block: service x 2 + SIM
    CFW_SIM_ID nSimID;
    UINT8 nWhichAO;              // CFW_AO_WANTS_SPECIAL once CFW_SetSpecialAo was called
    AO_CONTENT* NextLive;        // every registered procedure, so that a stale handle is recognised
};

struct AO_CB_DOING {
    AO_CONTENT* DoingAO;
    AO_CB_DOING* NextDoing;
};

// One service of one SIM.
struct AO_CB {
    AO_CONTENT* AcitveAO;        // head of the active list
    AO_CONTENT* ReadyAO;         // head of the ready queue (first in, first out)
    AO_CONTENT* SpecialAO;       // the procedure being set up (calls, contexts) or the SIM's special one
    AO_CB_DOING* DoingHead;      // procedures to start in the next pass
    AO_CB_DOING* DoingTail;
    UINT8 ActiveNum;
    UINT8 ReadyNum;
};

// The default procedure (the power-on shell) that CFW_RegSysDefaultProc registered, or NULL.
extern PFN_CFW_DEFAULT_PROC CFW_Sys_Default_Proc;

namespace aom {

constexpr UINT8 kWantsSpecial = 2;
constexpr UINT32 kTrace = SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(1);
constexpr UINT32 kErrorTrace = SXS_TRC_MODULE(25) | SXS_TRC_FORCE;
constexpr UINT8 kMaxCallsOrContexts = 7;   // active + special of the call and packet services
constexpr UINT8 kReadyQueueLimit = 255;
constexpr UINT8 kCreatorSlots = 8;

extern AO_CB g_cb[CFW_AO_CB_COUNT];
extern bool g_goOn[CFW_AO_CB_COUNT];
extern PFN_EV_IND_TRIGGER_PORC g_creators[kCreatorSlots];

inline HAO HandleOf(const AO_CONTENT* ao) { return static_cast<HAO>(reinterpret_cast<uintptr_t>(ao)); }
// The live procedure the handle names, nullptr for NULL, a released or a damaged one.
AO_CONTENT* Live(HAO h);
inline UINT32 ServiceOf(const AO_CONTENT* ao) { return ao->nServiceID / 2; }
inline AO_CB& BlockOf(const AO_CONTENT* ao) { return g_cb[ao->nServiceID]; }

// Lists of a control block.
void AppendActive(AO_CB& cb, AO_CONTENT* ao);
[[nodiscard]] bool RemoveFromActive(AO_CB& cb, AO_CONTENT* ao);
void AppendReady(AO_CB& cb, AO_CONTENT* ao);
[[nodiscard]] bool RemoveFromReady(AO_CB& cb, AO_CONTENT* ao);
AO_CONTENT* PopReady(AO_CB& cb);
bool InActiveList(const AO_CB& cb, const AO_CONTENT* ao);

// Files a registered procedure per its service's rule (CFW_ProcessAo).
UINT32 File(AO_CONTENT* ao);
// Files it when it is still unfiled (a procedure a creator returned).
void FileIfNew(AO_CONTENT* ao);
// Asks the next pass to start the procedure; false when no record could be allocated.
bool QueueStart(AO_CONTENT* ao);
// Forgets the procedure's pending starts (it is being released).
void DropStarts(AO_CONTENT* ao);

// Calls the procedure with the event; false when the procedure released itself meanwhile, so
// that the caller no longer touches it.
bool Call(AO_CONTENT* ao, CFW_EV* ev);
// Tells Call that the procedure is being released.
void NoteReleased(const AO_CONTENT* ao);

// Runs the next pass's starts: one per control block; true while any block has more.
bool RunStarts();

// Takes the procedure out of the registry, forgets its starts and frees it with its user data.
void Free(AO_CONTENT* ao);
// Empties the control blocks, the creator slots and the registry (framework power-on).
void ClearTables();

// The application's UTIs: forgotten at each start of the framework task (a chip reset leaves
// the host's data as it was), made ready at power-on, and one given back by a released procedure.
void ForgetUtis();
void InitUtis();
void ReleaseAppUti(UINT32 transactionWord);

}  // namespace aom
