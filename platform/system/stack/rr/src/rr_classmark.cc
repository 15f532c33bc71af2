// Mobile station classmarks 2 and 3 (TS 24.008 10.5.1.6, 10.5.1.7) and the MS radio access
// capability (10.5.5.12a).
#include "rr_classmark.h"

#include <cstring>

#include "rr_bit_writer.h"
#include "rr_ctx.h"
#include "rr_frq.h"
#include "rr_trace.h"

namespace {

constexpr u8 kBands400 = RR_BAND_450 | RR_BAND_480;
constexpr u8 kBands900 = RR_BAND_900P | RR_BAND_900E | RR_BAND_900R;

const api_StackCfg_t& Cfg() { return *psap_StackCfg; }

u8 RfPowerCapability(u8 powerClass) { return static_cast<u8>((powerClass - 1) & 7); }

int BitsSet(u8 v) { return __builtin_popcount(v); }

// Access technology types of the radio access capability, in the order of the entries.
struct AccessTechnology {
    u8 band;
    u8 type;
};
constexpr AccessTechnology kEntries[] = {
    {RR_BAND_900P, 0}, {RR_BAND_900E, 1}, {RR_BAND_900R, 2},
    {RR_BAND_850, 7},  {RR_BAND_1800, 3}, {RR_BAND_1900, 4},
};

u8 PowerClassOfType(u8 type)
{
    switch (type) {
    case 3: return Cfg().D1800PwrClass;
    case 4: return Cfg().P1900PwrClass;
    case 7: return Cfg().G850PwrClass;
    default: return Cfg().G900PwrClass;
    }
}

void PutEntry(RrBitWriter& w, u8 type, bool first)
{
    w.Put(type, 4);
    const u16 lengthAt = w.Pos();
    w.Put(0, 7);
    w.Put(PowerClassOfType(type), 3);
    if (first) {
        w.Put(1, 1);
        w.Put(1, 1);                                  // A5/1
        for (int a5 = 0; a5 < 6; ++a5) {              // A5/2 to A5/7: bits 0 to 5
            w.Put((Cfg().A5Support >> a5) & 1u, 1);
        }
    } else {
        w.Put(0, 1);
    }
    w.Put(0b1100, 4);                                 // ES IND, PS; no VGCS, no VBS
    if (first) {
        w.Put(1, 1);
        w.Put(0, 1);                                  // no HSCSD class
        w.Put(1, 1);
        w.Put(Cfg().MSClass & 0x1F, 5);
        w.Put(1, 1);                                  // extended dynamic allocation
        w.Put(0, 4);                                  // no SMS/SM values, ECSD, EGPRS, DTM
    } else {
        w.Put(0, 1);
    }
    // No 8PSK power capability, no COMPACT interference measurement, revision level indicator,
    // no UMTS FDD, UMTS 3.84 Mcps TDD or CDMA 2000.
    w.Put(0b001000, 6);
    w.PutAt(lengthAt, static_cast<u32>(w.Pos() - lengthAt - 7), 7);
}

u16 BuildRACap(u8* buf, u8 bands)
{
    std::memset(buf, 0, API_MS_RA_CAP_SIZE);
    if (bands & RR_BAND_900R) {
        bands = static_cast<u8>(bands & ~(RR_BAND_900P | RR_BAND_900E));
    } else if (bands & RR_BAND_900E) {
        bands = static_cast<u8>(bands & ~RR_BAND_900P);
    }
    RrBitWriter w(buf + 1, API_MS_RA_CAP_SIZE - 1);
    bool first = true;
    for (const AccessTechnology& e : kEntries) {
        if ((bands & e.band) == 0) { continue; }
        if (!first) { w.Put(1, 1); }
        PutEntry(w, e.type, first);
        first = false;
    }
    w.Put(0, 1);
    buf[0] = static_cast<u8>((w.Pos() + 7) / 8);
    return w.Pos();
}

}  // namespace

extern "C" void rr_ComputeMsCm3(void)
{
    rr_MsCm3_t& cm3 = pRRCtx->MsCm3;
    std::memset(&cm3, 0, sizeof cm3);
    u8 a = pRRCtx->BandList;
    if (a & RR_BAND_1800) { a = static_cast<u8>(a & ~RR_BAND_1900); }
    u8 c = 0;
    if (a & RR_BAND_1800) { c |= 4; }
    if (a & (RR_BAND_900E | RR_BAND_900R)) {
        c |= 2;
    } else if (a & RR_BAND_900P) {
        c |= 1;
    }
    int e = BitsSet(c);
    u8 rc1;
    u8 rc2 = 0;
    if (e == 2) {
        rc2 = Cfg().D1800PwrClass;
        rc1 = Cfg().G900PwrClass;
    } else {
        rc1 = (a & RR_BAND_1800) ? Cfg().D1800PwrClass : (a & kBands900) ? Cfg().G900PwrClass : 0;
        if (a & (RR_BAND_1900 | RR_BAND_850 | kBands400)) { ++e; }
        if (e == 1) { c = 0; }
    }
    RrBitWriter w(cm3.Val, sizeof cm3.Val);
    w.Put(0, 1);
    w.Put(c, 3);
    w.Put((Cfg().A5Support >> 2) & 0x0F, 4);          // A5/7 to A5/4
    if (c != 0) {
        w.Put(rc2, 4);
        w.Put(rc1, 4);
    }
    if (a & RR_BAND_900R) {
        w.Put(1, 1);
        w.Put(Cfg().G900PwrClass, 3);
    } else {
        w.Put(0, 1);
    }
    w.Put(0, 1);                                      // no HSCSD multislot class
    w.Put(Cfg().Ucs2Support ? 1 : 0, 1);              // UCS2 treatment: no preference for the default alphabet
    w.Put(0, 1);                                      // no extended measurement capability
    w.Put(0, 4);                                      // measurement, positioning, ECSD, 8-PSK
    if (e > 1 || (a & (RR_BAND_850 | RR_BAND_1900))) {
        if (a & kBands400) {
            w.Put(1, 1);
            w.Put(((a & RR_BAND_450) ? 2u : 0u) | ((a & RR_BAND_480) ? 1u : 0u), 2);
            w.Put(Cfg().G400PwrClass, 4);
        } else {
            w.Put(0, 1);
        }
        if (a & RR_BAND_850) {
            w.Put(1, 1);
            w.Put(Cfg().G850PwrClass, 4);
        } else {
            w.Put(0, 1);
        }
        if (a & RR_BAND_1900) {
            w.Put(1, 1);
            w.Put(Cfg().P1900PwrClass, 4);
        } else {
            w.Put(0, 1);
        }
    } else {
        w.Put(0, 3);
    }
    w.Put(0, 5);   // UMTS FDD, UMTS 3.84 Mcps TDD, CDMA 2000, DTM GPRS multislot, single band
    // Extended uplink TBFs are supported: GERAN feature package 1.
    w.Put(0b001, 3);
    cm3.Len = static_cast<u8>((w.Pos() + 7) / 8);
}

extern "C" void rr_ComputeMsClassMark(void)
{
    const u8 bands = pRRCtx->BandList;
    u8 powerClass = 0;
    bool any = true;
    bool pgsm = false;
    if (bands & kBands400) {
        powerClass = Cfg().G400PwrClass;
    } else if (bands & RR_BAND_850) {
        powerClass = Cfg().G850PwrClass;
    } else if (bands & RR_BAND_900P) {
        powerClass = Cfg().G900PwrClass;
        pgsm = true;
    } else if (bands & RR_BAND_1800) {
        powerClass = Cfg().D1800PwrClass;
    } else if (bands & RR_BAND_1900) {
        powerClass = Cfg().P1900PwrClass;
    } else {
        any = false;
    }
    const bool fc = pgsm && (bands & (RR_BAND_900E | RR_BAND_900R)) != 0;
    u8* cm2 = pRRCtx->MsCm2;
    cm2[0] = static_cast<u8>(0x40 | 0x10 | (any ? RfPowerCapability(powerClass) : 0));   // A5/1 available
    cm2[1] = static_cast<u8>(0x40 | ((Cfg().SsScreenInd & 3) << 4) | 0x08 | (fc ? 1 : 0));
    rr_ComputeMsCm3();
    cm2[2] = static_cast<u8>((Cfg().Ucs2Support ? 0x10 : 0) | (Cfg().A5Support & 0x03) |
                             (pRRCtx->MsCm3.Len != 0 ? 0x80 : 0));
    // Recomputed on a cell (a band indicator switching the bands, a new band set): the power
    // capability stays that of the cell's band. The first band's class is not a valid value on
    // another band (class 4 of GSM 900 means nothing on DCS 1800), and the network reads it.
    if (const rr_Cell_t* main = pRRCtx->MainCell; main != nullptr && any) { rr_UpdateMsCm2(main->Arfcn); }
}

extern "C" void rr_UpdateMsCm2(u16 Arfcn)
{
    const u8 bands = pRRCtx->BandList;
    u8 powerClass;
    bool fc = false;
    switch (rr_GiveBand(Arfcn)) {
    case RR_BAND_GROUP_900:
        powerClass = Cfg().G900PwrClass;
        fc = (bands & (RR_BAND_900E | RR_BAND_900R)) != 0;
        break;
    case RR_BAND_GROUP_1800: powerClass = Cfg().D1800PwrClass; break;
    case RR_BAND_GROUP_1900: powerClass = Cfg().P1900PwrClass; break;
    case RR_BAND_GROUP_850: powerClass = Cfg().G850PwrClass; break;
    case RR_BAND_GROUP_400: powerClass = Cfg().G400PwrClass; break;
    default:
        sxs_Raise(RR_TRC, "RR: classmark 2 for ARFCN %u of no band", Arfcn);
        return;
    }
    const rr_Cell_t* main = pRRCtx->MainCell;
    const bool mscr = main != nullptr && main->ServP != nullptr && main->ServP->Mscr != 0;
    u8* cm2 = pRRCtx->MsCm2;
    const u8 revision = mscr ? 0x40 : 0x20;   // R99 or later only towards a network that says it is
    cm2[0] = static_cast<u8>((cm2[0] & ~0x67) | revision | RfPowerCapability(powerClass));
    cm2[1] = static_cast<u8>((cm2[1] & ~0x01) | (fc ? 1 : 0));
}

extern "C" u16 rr_UpdateMsRACap(void)
{
    const u32 sim = pRRCtx->SimIndex & 1;
    api_LenMsRACap[sim] = BuildRACap(api_MsRACap[sim], pRRCtx->BandList);
    return api_LenMsRACap[sim];
}

extern "C" u16 rr_UpdateRrMsRACap(u8* Buf, u16* Len, u8 ServingBand)
{
    u8 bands = pRRCtx->BandList;
    const bool ambiguous = ((bands & RR_BAND_850) && (bands & RR_BAND_1800)) ||
                           ((bands & RR_BAND_1900) && (bands & RR_BAND_900E));
    if (ambiguous) {
        bands = static_cast<u8>(bands & ~(ServingBand == RR_BAND_GROUP_900 ? RR_BAND_850 : RR_BAND_900E));
    }
    *Len = BuildRACap(Buf, bands);
    return *Len;
}
