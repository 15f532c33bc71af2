// The forbidden location areas of a SIM, in the context's queue of 5-octet blocks. The list is
// bounded: a network rejecting one area after another pushes the oldest out rather than filling
// the kernel's queue envelopes, which every layer shares.
#include <cstring>

#include "mm_tools.h"
#include "mm_trace.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

BOOL SameLai(void* wanted, void* entry) { return std::memcmp(wanted, entry, 5) == 0 ? TRUE : FALSE; }

void Trace(const char* what, const u8* lai)
{
    sxs_fprintf(MM_TRC_MMC, "MM: SIM%u %s forbidden LA %02x%02x%02x %02x%02x", static_cast<unsigned>(pMMCtx->SimId), what,
                lai[0], lai[1], lai[2], lai[3], lai[4]);
}

}  // namespace

extern "C" u8* mm_GiveFLaiPtr(const u8* Lai)
{
    sxr_QueueSetCurPos(0, 0, pMMCtx->LaiQ);
    return static_cast<u8*>(sxr_QueueGet(const_cast<u8*>(Lai), SameLai, 0, pMMCtx->LaiQ));
}

extern "C" void mm_InsFLai(const u8* Lai)
{
    if (mm_GiveFLaiPtr(Lai) != nullptr) { return; }
    if (sxr_QueueGetLoad(pMMCtx->LaiQ) >= MM_FLAI_MAX) {
        void* oldest = sxr_QueueRmvFirst(pMMCtx->LaiQ);
        Trace("full, drops", static_cast<u8*>(oldest));
        _sxr_HFree(&oldest);
    }
    void* entry = _sxr_HMalloc(5, SXR_POOL_IDX);
    if (entry == nullptr) { return; }
    std::memcpy(entry, Lai, 5);
    if (!_sxr_QueueLast(entry, pMMCtx->LaiQ, FALSE)) {
        Trace("no envelope for", Lai);
        _sxr_HFree(&entry);
        return;
    }
    Trace("adds", Lai);
}

extern "C" void mm_DelFLai(const u8* Lai)
{
    void* entry = mm_GiveFLaiPtr(Lai);
    if (entry == nullptr) { return; }
    (void)sxr_QueueRmv(entry, pMMCtx->LaiQ);
    Trace("removes", Lai);
    _sxr_HFree(&entry);
}

extern "C" void mm_DelAllFLai(void)
{
    while (void* entry = sxr_QueueRmvFirst(pMMCtx->LaiQ)) { _sxr_HFree(&entry); }
}
