// Deferring events and re-posting them. fsm_Save stacks each item at the head of the save
// mailbox and fsm_Retrieve moves them one by one to the head of the main mailbox, so the
// deferred items come out in the order they were deferred, ahead of everything already waiting.
#include "fsm.h"
#include "fsm_trace.h"
#include "sxr_sbx.h"

namespace {
constexpr u8 kMaxSaved = 255;

u32 FirstWord(const void* item) { return *static_cast<const u32*>(item); }
}  // namespace

extern "C" void fsm_Save(Fsm_t* Fsm, bool IsMsg, void* Data)
{
    if (Fsm->SavMbx == FSM_NO_SAVE_MBX) { FSM_FATAL(Fsm, "defers 0x%08x without a save mailbox", FirstWord(Data)); }
    if (Fsm->NbSavedEvt == kMaxSaved) { FSM_FATAL(Fsm, "defers more than %u items", kMaxSaved); }
    sxs_fprintf(Fsm->TrcId | fsm::TextArgs(1, 1), "%s defers 0x%08x", Fsm->Name, FirstWord(Data));
    sxr_Send(Data, Fsm->SavMbx, static_cast<u8>(SXR_QUEUE_FIRST | (IsMsg ? 0 : SXR_SEND_EVT)));
    ++Fsm->NbSavedEvt;
}

extern "C" bool fsm_Retrieve(Fsm_t* Fsm)
{
    bool reposted = false;
    while (Fsm->NbSavedEvt != 0) {
        if (!sxr_SbxHot(Fsm->SavMbx)) {
            sxs_fprintf(Fsm->TrcId, " Error: saved is NULL!!!\n\n");
            Fsm->NbSavedEvt = 0;
            return false;
        }
        u32 evt[SXR_EVT_MBX_SIZE] = {};
        void* msg = sxr_Wait(evt, Fsm->SavMbx);
        if (msg != nullptr) {
            sxr_Send(msg, Fsm->MainMbx, SXR_QUEUE_FIRST);
        } else {
            sxr_Send(evt, Fsm->MainMbx, SXR_QUEUE_FIRST | SXR_SEND_EVT);
        }
        --Fsm->NbSavedEvt;
        reposted = true;
    }
    return reposted;
}
