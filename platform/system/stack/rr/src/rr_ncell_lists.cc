// The GSM neighbour list and the lists it is built from.
#include "rr_ncell_lists.h"

#include "rr_heap.h"
#include "rr_trace.h"

namespace {

// Joins the BSIC and priority lists, held per instance, into the one GSM neighbour list, and frees
// the lists involved. rri_BuildSi2QGsmNCellL drops the old list, takes the instances in order and
// then frees them, so they must be filled again before another build.
rri_Data_t& Rri() { return pRRCtx->Rri; }

template <typename List>
void FreeOctets(List& list)
{
    rr_Free(list.Elem);
    list.Nb = 0;
}

}  // namespace

extern "C" void rri_ClearNCellParList(rri_NCellParList_t* List)
{
    if (List->Elem != nullptr) {
        for (u8 i = 0; i < List->Nb; ++i) { rr_Free(List->Elem[i].ReselP); }
    }
    FreeOctets(*List);
}

extern "C" void rri_ClearRmvList(rri_RmvNcFrqList_t* List)
{
    rr_Free(List->IdxL);
    List->Nb = 0;
}

extern "C" void rri_FreeGsmNCellL(void)
{
    rri_Data_t& rri = Rri();
    if (rri.GsmNCellL != nullptr) {
        // The ReselP pointers live in the array, so their blocks are freed before it.
        for (u8 i = 0; i < rri.GsmNCellNb; ++i) { rr_Free(rri.GsmNCellL[i].ReselP); }
    }
    rr_Free(rri.GsmNCellL);
    rri.GsmNCellNb = 0;
}

extern "C" void rri_FreeSi2QInstances(void)
{
    rri_Data_t& rri = Rri();
    for (u8 i = 0; i < RR_NB_SI2Q_INST; ++i) {
        FreeOctets(rri.BsicL[i]);
        FreeOctets(rri.PrioL[i]);
        FreeOctets(rri.RtdL[i]);
    }
}

extern "C" void rri_BuildSi2QGsmNCellL(void)
{
    rri_Data_t& rri = Rri();
    rri_FreeGsmNCellL();
    // Sixteen instances of up to 128 BSICs each: the total is counted wide and the list kept to
    // what its u8 indexes reach, never a wrapped count that the entries would overrun.
    u32 total = 0;
    for (const rri_BsicList_t& l : rri.BsicL) {
        if (l.Elem != nullptr) { total += l.Nb; }
    }
    if (total > RR_MAX_GSM_NCELL) {
        sxs_fprintf(RR_TRC_ERR, "RR: %lu neighbour BSICs, %u kept", static_cast<unsigned long>(total),
                    RR_MAX_GSM_NCELL);
        total = RR_MAX_GSM_NCELL;
    }
    if (total != 0) {
        rri.GsmNCellL = rr_Alloc<rri_GsmNCellElem_t>(total * sizeof(rri_GsmNCellElem_t));
    }
    // Covers an empty input as well as a failed allocation: with total 0 nothing is assigned, and
    // the test needs the pointer left null by rri_FreeGsmNCellL. The count then stays 0.
    if (rri.GsmNCellL != nullptr) {
        u32 n = 0;
        for (const rri_BsicList_t& l : rri.BsicL) {
            for (u8 j = 0; l.Elem != nullptr && j < l.Nb && n < total; ++j, ++n) {
                rri.GsmNCellL[n] = {l.Elem[j].Bsic, l.Elem[j].IdxBa, FALSE, nullptr};
            }
        }
        // Priorities are matched by position, with p running on across instances. If the first
        // PrioL instance holds 3 flags, the first flag of the second goes to the fourth cell.
        // Flags beyond n are ignored, and cells without a flag keep FALSE.
        u32 p = 0;
        for (const rri_InstOctets_t& l : rri.PrioL) {
            for (u8 j = 0; l.Elem != nullptr && j < l.Nb && p < n; ++j, ++p) {
                rri.GsmNCellL[p].RepPrio = l.Elem[j] != 0 ? TRUE : FALSE;
            }
        }
        rri.GsmNCellNb = static_cast<u8>(n);
    }
    rri_FreeSi2QInstances();
}
