// The application's transaction numbers: a bitmap of UTIs 0 to 255 under a semaphore, since
// requests take and release them in the application's tasks.
#include <cstring>

#include "cfw_aom_internal.h"
#include "cos.h"

using namespace aom;

namespace {

constexpr UINT32 kWords = 8;
constexpr UINT32 kFirstWord = 1;    // UTIs 0-31 are never handed out

UINT32 g_utiStatus[kWords];
COS_SEMA g_aom_sem;
bool g_ready;   // the bitmap and its semaphore exist from the framework's power-on

// Sets and returns the lowest clear UTI from 32 on; 0 when none.
UINT8 TakeLowestFree()
{
    for (UINT32 w = kFirstWord; w < kWords; ++w) {
        if (g_utiStatus[w] == 0xFFFFFFFFu) { continue; }
        const UINT32 bit = static_cast<UINT32>(__builtin_ctz(~g_utiStatus[w]));
        g_utiStatus[w] |= 1u << bit;
        return static_cast<UINT8>(w * 32 + bit);
    }
    return 0;
}

void MarkUsed(const AO_CONTENT* ao)
{
    const UINT32 uti = CFW_TRANS_UTI(ao->UTI) & 0xFFFFu;
    if (uti <= CFW_APP_UTI_MAX) { g_utiStatus[uti / 32] |= 1u << (uti % 32); }
}

void MarkList(const AO_CONTENT* head)
{
    for (const AO_CONTENT* ao = head; ao != nullptr; ao = ao->NextAO) { MarkUsed(ao); }
}

// The bitmap rebuilt from the procedures alive: UTIs their requests never gave back return.
void Rebuild()
{
    std::memset(g_utiStatus, 0, sizeof g_utiStatus);
    for (const AO_CB& cb : g_cb) {
        if (cb.SpecialAO != nullptr) { MarkUsed(cb.SpecialAO); }
        MarkList(cb.AcitveAO);
        MarkList(cb.ReadyAO);
    }
}

void Clear(UINT32 uti)
{
    if (!g_ready) { return; }
    COS_SemaTake(&g_aom_sem);
    g_utiStatus[uti / 32] &= ~(1u << (uti % 32));
    COS_SemaRelease(&g_aom_sem);
}

}  // namespace

void aom::ForgetUtis()
{
    std::memset(&g_aom_sem, 0, sizeof g_aom_sem);
    g_ready = false;
}

void aom::InitUtis()
{
    if (!g_ready) { COS_SemaInit(&g_aom_sem, 1); }
    COS_SemaTake(&g_aom_sem);
    std::memset(g_utiStatus, 0, sizeof g_utiStatus);
    g_ready = true;
    COS_SemaRelease(&g_aom_sem);
}

void aom::ReleaseAppUti(UINT32 transactionWord)
{
    const UINT32 uti = CFW_TRANS_UTI(transactionWord);
    if (uti <= CFW_APP_UTI_MAX) { Clear(uti); }
}

extern "C" UINT32 CFW_GetFreeUTI(UINT32, UINT8* pUTI)
{
    if (pUTI == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    if (!g_ready) {
        sxs_fprintf(kErrorTrace, "CFW_GetFreeUTI before the framework is on");
        return ERR_CFW_NO_FREE_UTI;
    }
    COS_SemaTake(&g_aom_sem);
    UINT8 uti = TakeLowestFree();
    if (uti == 0) {
        Rebuild();
        uti = TakeLowestFree();
    }
    COS_SemaRelease(&g_aom_sem);
    if (uti == 0) { return ERR_CFW_NO_FREE_UTI; }
    *pUTI = uti;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_RelaseUsingUTI(UINT32, UINT8 UTI)
{
    Clear(UTI);
    return ERR_SUCCESS;
}
