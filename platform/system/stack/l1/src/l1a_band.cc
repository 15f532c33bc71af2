// Band handling: the band map of L1_INIT_REQ and the change of the high band.
#include "hal_critical_section.h"
#include "itf_l1.h"
#include "l1.h"
#include "l1_band.h"
#include "l1_trace.h"
#include "sxr_mem.h"

namespace {
// These bits belong to the request's byte and are not the L1_RFBAND_ bits of the band map;
// l1_ApplyHighBand translates between them.
constexpr u8 kHighBandDcs = 0x40;   // L1_HIGBAND_CHANGE_REQ's byte
constexpr u8 kHighBandPcs = 0x80;
}  // namespace

// Picks at most one low and one high band: 900 wins over 850, and DCS over PCS. EGSM900, GSM850
// and PCS1900 together give GSM900 plus PCS1900; no known bit gives 0.
extern "C" u8 l1a_BandMapOfInitReq(u8 InitBandMap)
{
    u8 map = 0;
    if ((InitBandMap & (L1_BAND_PGSM900 | L1_BAND_EGSM900)) != 0) {
        map = L1_RFBAND_GSM900;
    } else if ((InitBandMap & L1_BAND_GSM850) != 0) {
        map = L1_RFBAND_GSM850;
    }
    if ((InitBandMap & L1_BAND_DCS1800) != 0) {
        map |= L1_RFBAND_DCS1800;
    } else if ((InitBandMap & L1_BAND_PCS1900) != 0) {
        map |= L1_RFBAND_PCS1900;
    }
    return map;
}

// Swaps the high band and leaves the low band's bits alone. With both bits set (0xC0) DCS wins;
// with neither, the map stays as it is, but the parked change is still cleared.
void l1_ApplyHighBand(u32 sim, u8 highBand)
{
    u8& map = l1_Ctx.BandMap[sim];
    if ((highBand & kHighBandDcs) != 0) {
        map = static_cast<u8>((map & ~L1_RFBAND_PCS1900) | L1_RFBAND_DCS1800);
    } else if ((highBand & kHighBandPcs) != 0) {
        map = static_cast<u8>((map & ~L1_RFBAND_DCS1800) | L1_RFBAND_PCS1900);
    }
    l1_Ctx.NewHighBand[sim] = 0;
    l1_Ctx.SamePCS = false;
}

// 0 means nothing is parked. l1a_ConnectReq calls this before it creates the connection's job, so
// the new channel starts with the changed map.
void l1_ApplyParkedHighBand(u32 sim)
{
    if (l1_Ctx.NewHighBand[sim] != 0) { l1_ApplyHighBand(sim, l1_Ctx.NewHighBand[sim]); }
}

extern "C" void l1a_HighBandChangeReq(Msg_t* Msg)
{
    const auto* head = static_cast<const MsgHead_t*>(static_cast<void*>(Msg));
    const u32 sim = head->SimId;
    const u8 band = reinterpret_cast<const l1_HighBandChangeReq_t*>(head + 1)->NewHighBand;
    CriticalSection cs;   // the frame jobs read the band map
    if (l1_Ctx.State[sim] < 3) {
        l1_ApplyHighBand(sim, band);
    } else {
        // There is one place per SIM, so a later request replaces a change still parked.
        l1_Ctx.NewHighBand[sim] = band;   // the radio is busy for this SIM: later
    }
    sxs_fprintf(L1A_TRC, "L1: SIM %u high band 0x%x, band map 0x%x", static_cast<unsigned>(sim), band,
                l1_Ctx.BandMap[sim]);
}
