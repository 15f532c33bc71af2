// The lists of a control block, the filing of a new procedure by its service's rule, and the
// queue of procedures to start at the end of a scheduler pass.
#include "cfw_aom_internal.h"
#include "cos.h"
#include "dbg_assert.h"

using namespace aom;

namespace {

// Links procedures into the control block of their service and SIM, and starts the ones asked for.
// File chooses between the active list, the special slot and the ready queue by the service and by
// how full the block is. The active list and the ready queue share the NextAO link, so a procedure
// may be in one of them at most. Starts wait apart from these, in records that QueueStart appends
// and RunStarts takes off, one per block in each pass.
void Append(AO_CONTENT*& head, AO_CONTENT* ao)
{
    // The procedure must already be out of its old list: clearing the link would cut off all that
    // followed it there, and appending it twice to one list would link it to itself.
    ao->NextAO = nullptr;
    AO_CONTENT** p = &head;
    while (*p != nullptr) { p = &(*p)->NextAO; }
    *p = ao;
}

bool Remove(AO_CONTENT*& head, AO_CONTENT* ao)
{
    for (AO_CONTENT** p = &head; *p != nullptr; p = &(*p)->NextAO) {
        if (*p == ao) {
            *p = ao->NextAO;
            ao->NextAO = nullptr;
            return true;
        }
    }
    return false;
}

void FileActive(AO_CB& cb, AO_CONTENT* ao)
{
    AppendActive(cb, ao);
    ao->AO_State = CFW_AO_STATE_FILED;
}

void FileSpecial(AO_CB& cb, AO_CONTENT* ao)
{
    cb.SpecialAO = ao;
    ao->AO_State = CFW_AO_STATE_FILED;
}

void FileReady(AO_CB& cb, AO_CONTENT* ao)
{
    AppendReady(cb, ao);
    ao->AO_State = CFW_AO_STATE_READY;
}

bool SingleActiveService(UINT32 service)
{
    return service == CFW_SIM_SRV_ID || service == CFW_SMS_MO_SRV_ID || service == CFW_SMS_MT_SRV_ID ||
           service == CFW_SMS_CB_ID || service == CFW_EMOD_SRV_ID;
}

}  // namespace

void aom::AppendActive(AO_CB& cb, AO_CONTENT* ao)
{
    Append(cb.AcitveAO, ao);
    ++cb.ActiveNum;
}

bool aom::RemoveFromActive(AO_CB& cb, AO_CONTENT* ao)
{
    // Lowering the count on a miss could wrap it from 0 to 255.
    if (!Remove(cb.AcitveAO, ao)) { return false; }
    --cb.ActiveNum;
    return true;
}

void aom::AppendReady(AO_CB& cb, AO_CONTENT* ao)
{
    // ReadyNum is 8 bits wide, so a 256th entry would wrap it to 0.
    if (cb.ReadyNum == kReadyQueueLimit) {
        dbg_AssertUtil("File:%s Line:%d ASSERT", "src/cfw_aom_sche", __LINE__);
    }
    Append(cb.ReadyAO, ao);
    ++cb.ReadyNum;
}

bool aom::RemoveFromReady(AO_CB& cb, AO_CONTENT* ao)
{
    if (!Remove(cb.ReadyAO, ao)) { return false; }
    --cb.ReadyNum;
    return true;
}

AO_CONTENT* aom::PopReady(AO_CB& cb)
{
    AO_CONTENT* head = cb.ReadyAO;
    if (head != nullptr) { (void)RemoveFromReady(cb, head); }
    return head;
}

bool aom::InActiveList(const AO_CB& cb, const AO_CONTENT* ao)
{
    for (const AO_CONTENT* a = cb.AcitveAO; a != nullptr; a = a->NextAO) {
        if (a == ao) { return true; }
    }
    return false;
}

// For calls and contexts both the slot and the active count decide: with 6 active and the slot
// empty, a new one becomes special; with 7 active it waits in the ready queue although the slot is
// empty.
UINT32 aom::File(AO_CONTENT* ao)
{
    AO_CB& cb = BlockOf(ao);
    const UINT32 service = ServiceOf(ao);
    if (service == CFW_NW_SRV_ID) {
        // The first is the service's static procedure; one request runs beside it.
        if (cb.ActiveNum < 2) { FileActive(cb, ao); } else { FileReady(cb, ao); }
    } else if (SingleActiveService(service)) {
        if (ao->nWhichAO == kWantsSpecial) {
            if (cb.SpecialAO != nullptr) {
                sxs_fprintf(kErrorTrace, "CFW: special slot of service %u taken, procedure 0x%x not filed", service,
                            HandleOf(ao));
                return ERR_SUCCESS;
            }
            FileSpecial(cb, ao);
        } else if (cb.ActiveNum == 0) {
            FileActive(cb, ao);
        } else {
            FileReady(cb, ao);
        }
    } else if (service == CFW_CC_SRV_ID || service == CFW_GPRS_SRV_ID) {
        // One call or context is set up at a time, in the special slot.
        if (cb.SpecialAO == nullptr && cb.ActiveNum < kMaxCallsOrContexts) { FileSpecial(cb, ao); } else { FileReady(cb, ao); }
    } else if (service == CFW_SS_SRV_ID) {
        if (cb.ActiveNum == 0) { FileActive(cb, ao); } else { FileReady(cb, ao); }
    } else if (service == CFW_APP_SRV_ID) {
        FileActive(cb, ao);
    } else {
        sxs_fprintf(kErrorTrace, "CFW: service %u files no procedure", service);
    }
    return ERR_SUCCESS;
}

void aom::FileIfNew(AO_CONTENT* ao)
{
    // Later triggers of a filed procedure must not link it a second time.
    if (ao->AO_NextState != 1) { return; }
    (void)File(ao);
    ao->AO_NextState = 0;
}

bool aom::QueueStart(AO_CONTENT* ao)
{
    auto* rec = static_cast<AO_CB_DOING*>(CSW_Malloc(sizeof(AO_CB_DOING)));
    if (rec == nullptr) {
        sxs_fprintf(kErrorTrace, "CFW: no memory to start procedure 0x%x", HandleOf(ao));
        return false;
    }
    rec->DoingAO = ao;
    rec->NextDoing = nullptr;
    AO_CB& cb = BlockOf(ao);
    if (cb.DoingTail == nullptr) { cb.DoingHead = rec; } else { cb.DoingTail->NextDoing = rec; }
    cb.DoingTail = rec;
    g_goOn[ao->nServiceID] = true;
    return true;
}

void aom::DropStarts(AO_CONTENT* ao)
{
    AO_CB& cb = BlockOf(ao);
    AO_CB_DOING* last = nullptr;
    for (AO_CB_DOING** p = &cb.DoingHead; *p != nullptr;) {
        AO_CB_DOING* rec = *p;
        if (rec->DoingAO == ao) {
            *p = rec->NextDoing;
            (void)CSW_Free(rec);
        } else {
            last = rec;
            p = &rec->NextDoing;
        }
    }
    // The last record kept becomes the tail; with none left this is null, by which QueueStart
    // recognises an empty queue.
    cb.DoingTail = last;
}

bool aom::RunStarts()
{
    for (UINT32 i = 0; i < CFW_AO_CB_COUNT; ++i) {
        AO_CB& cb = g_cb[i];
        AO_CB_DOING* rec = cb.DoingHead;
        if (rec == nullptr) { continue; }
        // The record is unlinked and freed before the call, because the procedure may release
        // itself and DropStarts then walks this same queue.
        cb.DoingHead = rec->NextDoing;
        if (cb.DoingHead == nullptr) { cb.DoingTail = nullptr; }
        AO_CONTENT* ao = rec->DoingAO;
        (void)CSW_Free(rec);
        (void)Call(ao, CFW_AO_START);
    }
    // Worked out after all the calls, as a procedure may queue a start in a block the loop has
    // already passed. Three records in one block, with nothing added, give true, true and false
    // over three passes.
    bool more = false;
    for (UINT32 i = 0; i < CFW_AO_CB_COUNT; ++i) {
        g_goOn[i] = g_cb[i].DoingHead != nullptr;
        more = more || g_goOn[i];
    }
    return more;
}
