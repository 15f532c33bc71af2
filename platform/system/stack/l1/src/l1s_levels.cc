// Transmit power levels per band, the RXQUAL mapping and the in-place header room of data
// messages.
#include <array>

#include "l1.h"

namespace {

// 128-channel blocks of the channel numbers: 512-895 are DCS 1800 or PCS 1900.
constexpr std::array<u8, 8> l1s_UpBandMap = {0, 0, 0, 0, 1, 1, 1, 0};

}  // namespace

extern "C" bool l1s_IsHighBand(u16 Arfcn) { return Arfcn < 1024 && l1s_UpBandMap[Arfcn >> 7] != 0; }

// Power-control levels outside a band's range are clamped to the nearest one the band has
// (TS 45.005 clause 4.1.1): DCS 0-15 (29-31 are above level 0), PCS 0-15, GSM 5-19.
extern "C" u8 l1s_TxPower(u8 TxPwr, u16 Arfcn, u32 SimId)
{
    const u8 level = TxPwr & 0x1F;
    if (l1s_IsHighBand(Arfcn)) {
        const bool pcs = SimId < L1_SIM_COUNT && (l1_Ctx.BandMap[SimId] & L1_RFBAND_PCS1900) != 0;
        if (pcs) { return level >= 16 ? 0 : level; }
        if (level >= 29) { return 0; }
        return level >= 16 ? 15 : level;
    }
    if (level <= 4) { return 5; }
    return level >= 20 ? 19 : level;
}

// Bit error rate per 1024 bits against the RXQUAL boundaries of TS 45.008 clause 8.2.4.
extern "C" u8 l1s_RxQual(u32 NbErrorBits, u32 NbBitsTotal)
{
    if (NbBitsTotal == 0) { return 0; }
    constexpr std::array<u32, 7> kFrom = {2, 4, 8, 16, 32, 65, 131};   // RXQUAL 1 to 7
    const u64 rate = static_cast<u64>(NbErrorBits) * 1024 / NbBitsTotal;
    u8 q = 0;
    while (q < kFrom.size() && rate >= kFrom[q]) { ++q; }
    return q;
}

extern "C" u8* l1s_IlData(Msg_t* Msg, u8 ReqOffset)
{
    IlBody_t* body = il_Body(Msg);
    return body->Data + body->DataOffset - ReqOffset;
}
