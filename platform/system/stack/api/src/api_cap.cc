// The MS network capability (TS 24.008 10.5.5.12) and the MS radio access capability
// (10.5.5.12a) the GPRS procedures announce, built per SIM at each stack start.
#include "api_cap.h"

#include <cstring>

#include "api_internal.h"
#include "cod_bits.h"

u8 api_MsNwkCap[2][API_MS_NWK_CAP_SIZE];

namespace {

// Writes fields most significant bit first after octet 0 of the capability buffer.
class BitWriter {
public:
    explicit BitWriter(u8* value) : value_(value) {}
    void Put(u32 bits, long count)
    {
        EDIntToBits(value_, pos_, bits, count);
        pos_ += count;
    }
    void PutAt(long at, u32 bits, long count) { EDIntToBits(value_, at, bits, count); }
    long Pos() const { return pos_; }

private:
    u8* value_;
    long pos_ = 0;
};

// One entry per band group, in this order; GSM 450 and 480 share theirs.
struct Entry {
    u8 bands;
    u8 type;   // access technology type
};
constexpr Entry kEntries[] = {
    {API_BAND_GSM450 | API_BAND_GSM480, 5}, {API_BAND_PGSM900, 0}, {API_BAND_EGSM900, 1}, {API_BAND_RGSM900, 2},
    {API_BAND_GSM850, 7},                   {API_BAND_DCS1800, 3}, {API_BAND_PCS1900, 4},
};

u8 PowerClass(const api_StackCfg_t& cfg, u8 type)
{
    switch (type) {
    case 3: return cfg.D1800PwrClass;
    case 4: return cfg.P1900PwrClass;
    case 5:
    case 6: return cfg.G400PwrClass;
    case 7: return cfg.G850PwrClass;
    default: return cfg.G900PwrClass;
    }
}

void PutEntry(BitWriter& w, const api_StackCfg_t& cfg, u8 type, bool first)
{
    w.Put(type, 4);
    const long lengthAt = w.Pos();
    w.Put(0, 7);
    w.Put(PowerClass(cfg, type) & 7u, 3);
    if (first) {
        w.Put(1, 1);
        w.Put(1, 1);                                   // A5/1
        for (int a5 = 0; a5 < 6; ++a5) { w.Put((cfg.A5Support >> a5) & 1u, 1); }   // A5/2 to A5/7
    } else {
        w.Put(0, 1);
    }
    w.Put(1, 1);                                       // ES IND
    w.Put(1, 1);                                       // PS
    w.Put(0, 2);                                       // no VGCS, no VBS
    if (first) {
        w.Put(1, 1);
        w.Put(0, 1);                                   // no HSCSD multislot class
        w.Put(1, 1);
        w.Put(cfg.MSClass & 0x1Fu, 5);                 // GPRS multislot class
        w.Put(1, 1);                                   // extended dynamic allocation
        w.Put(0, 4);                                   // no SMS/SM values, ECSD, EGPRS, DTM
    } else {
        w.Put(0, 1);
    }
    w.Put(0, 1);                                       // no 8PSK power capability
    w.Put(0, 1);                                       // COMPACT interference measurement
    w.Put(1, 1);                                       // revision level indicator
    w.Put(0, 3);                                       // UMTS FDD, UMTS 3.84 Mcps TDD, CDMA 2000
    w.PutAt(lengthAt, static_cast<u32>(w.Pos() - lengthAt - 7), 7);
}

// What remains of a band set: R-GSM covers E-GSM and P-GSM, E-GSM covers P-GSM, and of DCS and
// PCS (never both in one network) DCS is kept.
u8 Reduce(u8 band)
{
    if (band & API_BAND_RGSM900) {
        band &= static_cast<u8>(~(API_BAND_PGSM900 | API_BAND_EGSM900));
    } else if (band & API_BAND_EGSM900) {
        band &= static_cast<u8>(~API_BAND_PGSM900);
    }
    if ((band & API_BAND_DCS1800) && (band & API_BAND_PCS1900)) { band &= static_cast<u8>(~API_BAND_PCS1900); }
    return band;
}

}  // namespace

extern "C" void api_BuildMsNwkCap(u32 SimId, const api_StackCfg_t* Cfg)
{
    u8* cap = api_MsNwkCap[SimId & 1u];
    std::memset(cap, 0, API_MS_NWK_CAP_SIZE);
    cap[0] = 2;
    cap[1] = static_cast<u8>(((Cfg->GeaSupport & 0x80) ? 0x80 : 0) |   // GEA/1
                             0x60 |                                     // SM through dedicated and GPRS channels
                             (Cfg->Ucs2Support ? 0x10 : 0) |
                             ((Cfg->SsScreenInd & 3u) << 2) |
                             0x01);                                     // revision level: R99 onwards
    cap[2] = static_cast<u8>((Cfg->PfcSupport ? 0x80 : 0) | (Cfg->GeaSupport & 0x7E));   // PFC, GEA/2 to GEA/7
}

extern "C" u16 api_BuildMsRACap(u32 SimId, const api_StackCfg_t* Cfg, u8 Band)
{
    const u32 sim = SimId & 1u;
    u8* cap = api_MsRACap[sim];
    std::memset(cap, 0, API_MS_RA_CAP_SIZE);
    api_LenMsRACap[sim] = 0;
    u8 bands = Reduce(Band);
    if (bands == 0) { return 0; }
    BitWriter w(cap + 1);
    bool first = true;
    for (const Entry& e : kEntries) {
        if ((bands & e.bands) == 0) { continue; }
        bands &= static_cast<u8>(~e.bands);
        if (!first) { w.Put(1, 1); }
        PutEntry(w, *Cfg, e.type, first);
        first = false;
    }
    w.Put(0, 1);
    cap[0] = static_cast<u8>((w.Pos() + 7) / 8);
    api_LenMsRACap[sim] = static_cast<u16>(w.Pos());
    return api_LenMsRACap[sim];
}

extern "C" void api_ComputeMsNwkCap(void)
{
    const u32 sim = pAPIData->SimId;
    api_BuildMsNwkCap(sim, &sap_StackCfg[sim]);
}

extern "C" u16 api_ComputeMsRACap(u8 Band)
{
    const u32 sim = pAPIData->SimId;
    const u16 bits = api_BuildMsRACap(sim, &sap_StackCfg[sim], Band);
    if (bits == 0) {
        sxs_fprintf(API_TRC | SXS_TRC_LEVEL(1), "API: no band left of 0x%02X, the stack is not started", Band);
        api_PrepMsg(api_oStartStackErr, 0);
        api_SendMsg(API_CFW_MBX);
    }
    return bits;
}
