// Test bursts for the calibration tool's transmit measurements: a normal block of pseudo-random
// payload, re-encoded every fourth frame and sent one burst per frame at the power the tool asks.
#include <array>

#include "calib_myl1.h"
#include "calib_stub.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "spc_mailbox.h"

namespace {

constexpr UINT32 kPayloadBits = 200;
constexpr UINT8 kTxBuffer = 0;
constexpr INT16 kSingleSlotStart = 1875;          // quarter bits, a burst in the middle of the frame
constexpr UINT16 kDacValueMask = 0x3FF;
constexpr UINT16 kLowestDacValue = 4;             // selectors up to this are profile points

// The payload generator: the register carries over from block to block.
UINT32 g_lfsr = 0xC0FFEE11u;

UINT8 NextBit()
{
    const UINT8 out = static_cast<UINT8>((g_lfsr >> 1) & 1u);
    const UINT32 feedback = (g_lfsr ^ (g_lfsr >> 31) ^ (g_lfsr >> 5) ^ (g_lfsr >> 4)) & 1u;
    g_lfsr = (g_lfsr >> 1) | (feedback << 31);
    return out;
}

void EncodeBlockWhenDue(UINT8 tsc)
{
    if ((g_calibStubGlobalCtx.fn % 51) % 4 != 0) { return; }
    std::array<UINT8, kPayloadBits / 8> payload {};
    for (UINT32 i = 0; i < kPayloadBits; ++i) { payload[i / 8] |= static_cast<UINT8>(NextBit() << (i % 8)); }
    pal_NBlockDesc_t block {kTxBuffer, tsc, GSM_CS1, PAL_CCH_CHN, payload.data()};
    pal_NblockEncoding(&block);
}

pal_TxWin_t Window(UINT16 arfcn, UINT8 tsc)
{
    pal_TxWin_t win {};
    win.Arfcn = arfcn;
    win.RouteMap[0] = win.RouteMap[1] = win.RouteMap[2] = win.RouteMap[3] = kTxBuffer;
    win.BstIdx = static_cast<UINT8>(g_calibStubGlobalCtx.fn & 3u);
    win.Tsc = tsc;
    return win;
}

void FourSlots(pal_TxWin_t& win, UINT8 p0, UINT8 p1, UINT8 p2, UINT8 p3)
{
    win.Start = 0;
    win.TxBitMap = 0x0F;
    win.TxPower[0] = p0;
    win.TxPower[1] = p1;
    win.TxPower[2] = p2;
    win.TxPower[3] = p3;
}

}  // namespace

extern "C" {

// The PCL code p picks the slots: 0-63 one slot at PCL p; 64-127 four slots at e, e+4, e+8,
// e+12; 128-191 four at e, e+1, e+8, e+15 (e = p & 63); 192-255 four, the first with p itself and
// the others at PCL 0.
void myl1_SendBurst(UINT16 arfcn, UINT8 pcl, UINT8 band, UINT8 tsc)
{
    (void)band;   // the physical layer finds the band from the channel
    EncodeBlockWhenDue(tsc);
    pal_TxWin_t win = Window(arfcn, tsc);
    const UINT8 e = pcl & 63u;
    if (pcl < 64) {
        win.Start = kSingleSlotStart;
        win.TxBitMap = 0x01;
        win.TxPower[0] = pcl;
    } else if (pcl < 128) {
        FourSlots(win, e, e + 4, e + 8, e + 12);
    } else if (pcl < 192) {
        FourSlots(win, e, e + 1, e + 8, e + 15);
    } else {
        FourSlots(win, pcl, 0, 0, 0);
    }
    pal_SetTxWin(&win);
}

void myl1_SendBurstDac(UINT16 arfcn, UINT16 DacId, UINT8 Band, UINT8 Tsc)
{
    (void)Band;
    EncodeBlockWhenDue(Tsc);
    pal_TxWin_t win = Window(arfcn, Tsc);
    if ((DacId & kDacValueMask) > kLowestDacValue) {
        win.Start = kSingleSlotStart;
        win.TxBitMap = 0x01;
    } else {
        FourSlots(win, 0, 0, 0, 0);
    }
    pal_CalibSetTxWin(&win, DacId);
}

}  // extern "C"
