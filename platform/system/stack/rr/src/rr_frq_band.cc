// The band of an ARFCN and the bands the current SIM uses.
#include "rr_ctx.h"
#include "rr_frq.h"
#include "rr_trace.h"

// An ARFCN is mapped to a detailed band by fixed ranges, then to a band group through a table. Two
// ranges belong to more than one band, and there pRRCtx->BandList decides, so the same ARFCN can
// give another answer once that list changes. Both tables are indexed by the detailed band, so
// their rows must stay in the order of its values.
extern "C" const rr_RrToApiFrqBand_t rr_RrToApiFrqBand[RR_D_LAST_BAND] = {
    {RR_D_450_BAND, RR_BAND_450},   {RR_D_480_BAND, RR_BAND_480},   {RR_D_900P_BAND, RR_BAND_900P},
    {RR_D_900E_BAND, RR_BAND_900E}, {RR_D_900R_BAND, RR_BAND_900R}, {RR_D_850_BAND, RR_BAND_850},
    {RR_D_1800_BAND, RR_BAND_1800}, {RR_D_1900_BAND, RR_BAND_1900},
};

namespace {

constexpr u8 kGroupOfBand[RR_D_LAST_BAND] = {
    RR_BAND_GROUP_400, RR_BAND_GROUP_400, RR_BAND_GROUP_900,  RR_BAND_GROUP_900,
    RR_BAND_GROUP_900, RR_BAND_GROUP_850, RR_BAND_GROUP_1800, RR_BAND_GROUP_1900,
};

bool InUse(u8 bit) { return (pRRCtx->BandList & bit) != 0; }

}  // namespace

extern "C" rr_DetailedFrqBand_t rr_GiveDetailedBand(u16 Arfcn)
{
    if (Arfcn >= 1 && Arfcn <= 124) { return RR_D_900P_BAND; }
    if (Arfcn >= 955 && Arfcn <= 974) { return RR_D_900R_BAND; }
    // These numbers lie in both the E and the R band; the R band wins when it is in use.
    if (Arfcn == 0 || (Arfcn >= 975 && Arfcn <= 1023)) {
        return InUse(RR_BAND_900R) ? RR_D_900R_BAND : RR_D_900E_BAND;
    }
    // 512 to 810 mean 1800 or 1900 channels alike, so 600 is a 1900 channel only while that band
    // is in use. From 811 on there is no such overlap.
    if (Arfcn >= 512 && Arfcn <= 810) { return InUse(RR_BAND_1900) ? RR_D_1900_BAND : RR_D_1800_BAND; }
    if (Arfcn >= 811 && Arfcn <= 885) { return RR_D_1800_BAND; }
    if (Arfcn >= 128 && Arfcn <= 251) { return RR_D_850_BAND; }
    if (Arfcn >= 259 && Arfcn <= 293) { return RR_D_450_BAND; }
    if (Arfcn >= 306 && Arfcn <= 340) { return RR_D_480_BAND; }
    sxs_fprintf(RR_TRC_ERR, "RR: ARFCN %u in no band", Arfcn);
    return RR_D_UKN_BAND;
}

extern "C" u8 rr_GiveBand(u16 Arfcn)
{
    const rr_DetailedFrqBand_t band = rr_GiveDetailedBand(Arfcn);
    return band < RR_D_LAST_BAND ? kGroupOfBand[band] : RR_BAND_GROUP_UKN;
}

extern "C" BOOL rr_SameBand(u8 Band, u16 Arfcn)
{
    return Band == rr_GiveBand(Arfcn);
}

extern "C" BOOL rr_IsFrqBandSupported(rr_DetailedFrqBand_t Band)
{
    // The cast turns a negative value into a large one, so one comparison protects the table
    // index.
    if (static_cast<unsigned>(Band) >= RR_D_LAST_BAND) { return FALSE; }
    return InUse(rr_RrToApiFrqBand[Band].Bit);
}

// Returns the index of the first match, or NbFrq when there is none, also for an empty list.
extern "C" u16 rr_ArfcnInFrqList(u16 Arfcn, const u16* FrqList, u16 NbFrq)
{
    for (u16 i = 0; i < NbFrq; ++i) {
        if (FrqList[i] == Arfcn) { return i; }
    }
    return NbFrq;
}
