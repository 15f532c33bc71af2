// Packet system information built bit by bit for the PSI tests and for the cells of the stand-in's
// world that broadcast them: PSI1, PSI2 with PCCCH descriptions and cell allocation lists, PSI3
// with one neighbour struct, PSI3bis with parameter structs, each a downlink control block.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "cs_types.h"
#include "rr_bit_writer.h"
#include "rr_psi.h"
#include "rr_psi_msg.h"

namespace rr_test {

constexpr u8 kPadding = 0x2B;
constexpr u16 kBlockOctets = 23;

// A downlink PSI block: MAC header, MESSAGE_TYPE and PAGE_MODE, the body, padding.
struct PsiBlock {
    std::vector<u8> octets = std::vector<u8>(kBlockOctets, kPadding);
    RrBitWriter w{octets.data(), kBlockOctets, 16};
    explicit PsiBlock(u8 type)
    {
        octets[0] = 0x40;                          // control block, no poll
        octets[1] = static_cast<u8>(type << 2);    // PAGE_MODE 0
    }
    Msg_t* Msg(u8 type) { return ControlMsg(type, octets, 16, kBlockOctets); }
};

struct Psi1 {
    u8 mark = 2, changeField = 0, repeat = 5, cntLr = 3;
    int cntHr = 2;   // -1: absent
    u8 measOrder = 0;
    u8 nmo = 1, t3168 = 2, t3192 = 3, drxMax = 4, bsCvMax = 6;
    u16 accClasses = 0x1234;
    u8 maxRetrans[4] = {0, 1, 2, 3};
    u8 s = 4, txInt = 15;
    bool persistence = true;
    u8 persLev[4] = {1, 2, 14, 15};
    u8 pbcchBlks = 1, pagBlksRes = 14, prachBlks = 3;
    u8 alpha = 15, tAvgW = 31, tAvgT = 31, pb = 2, nAvgI = 5;
};

inline std::vector<u8> Encode(const Psi1& m)
{
    PsiBlock b(RR_MT_PSI1);
    RrBitWriter& w = b.w;
    w.Put(m.mark, 3);
    w.Put(m.changeField, 4);
    w.Put(m.repeat, 4);
    w.Put(m.cntLr, 6);
    if (m.cntHr >= 0) {
        w.Put(1, 1);
        w.Put(static_cast<u32>(m.cntHr), 4);
    } else {
        w.Put(0, 1);
    }
    w.Put(m.measOrder, 1);
    // GPRS Cell Options, without PAN and extension.
    w.Put(m.nmo, 2);
    w.Put(m.t3168, 3);
    w.Put(m.t3192, 3);
    w.Put(m.drxMax, 3);
    w.Put(0, 1);
    w.Put(1, 1);
    w.Put(m.bsCvMax, 4);
    w.Put(0, 1);
    w.Put(0, 1);
    // PRACH Control Parameters.
    w.Put(m.accClasses, 16);
    for (const u8 r : m.maxRetrans) { w.Put(r, 2); }
    w.Put(m.s, 4);
    w.Put(m.txInt, 4);
    w.Put(m.persistence ? 1 : 0, 1);
    if (m.persistence) {
        for (const u8 p : m.persLev) { w.Put(p, 4); }
    }
    // PCCCH Organization Parameters.
    w.Put(0, 1);
    w.Put(m.pbcchBlks, 2);
    w.Put(m.pagBlksRes, 4);
    w.Put(m.prachBlks, 4);
    // Global Power Control Parameters.
    w.Put(m.alpha, 4);
    w.Put(m.tAvgW, 5);
    w.Put(m.tAvgT, 5);
    w.Put(m.pb, 4);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(m.nAvgI, 4);
    w.Put(0, 1);   // PSI_STATUS_IND
    w.Put(1, 1);   // MSCR, SGSNR, BAND_INDICATOR
    w.Put(0b110, 3);
    return b.octets;
}

// PSI2 instance 0 with the cell identity and the PCCCH descriptions, instance 1 with the cell
// allocation's lists and the additional PSI messages.
struct PccchCarrier {
    u16 arfcnOrMaio;
    u8 slots;
};
inline std::vector<u8> EncodePsi2(u8 mark, u8 index, u8 count, const std::vector<PccchCarrier>& hopping,
                           const std::vector<u8>& caLists, bool psi3quater)
{
    PsiBlock b(RR_MT_PSI2);
    RrBitWriter& w = b.w;
    w.Put(mark, 2);
    w.Put(index, 3);
    w.Put(count, 3);
    w.Put(index == 0 ? 1 : 0, 1);          // Cell Identification
    if (index == 0) {
        for (const u8 o : {0x62, 0xF2, 0x10, 0x12, 0x34}) { w.Put(o, 8); }
        w.Put(0x5A, 8);
        w.Put(0xBEEF, 16);
    }
    w.Put(0, 1);                           // no Non-GPRS Cell Options
    w.Put(0, 1);                           // no reference frequency lists
    for (const u8 n : caLists) {
        w.Put(1, 1);
        w.Put(n, 4);
    }
    w.Put(0, 1);
    w.Put(0, 1);                           // no GPRS mobile allocations
    if (!hopping.empty()) {
        w.Put(1, 1);
        w.Put(5, 3);                       // TSC
        w.Put(1, 1);                       // hopping on MA_NUMBER 3
        w.Put(3, 4);
        for (const PccchCarrier& c : hopping) {
            w.Put(1, 1);
            w.Put(c.arfcnOrMaio, 6);
            w.Put(c.slots, 8);
        }
        w.Put(0, 1);
    }
    w.Put(0, 1);
    w.Put(1, 1);                           // additions
    w.Put(0, 1);
    w.Put(1, 1);                           // Additional PSI Messages
    w.Put(0, 2);
    w.Put(0b00, 2);
    w.Put(psi3quater ? 1 : 0, 1);
    return b.octets;
}

// PSI3: serving-cell parameters, general cell selection with T_RESEL, one neighbour struct.
inline std::vector<u8> EncodePsi3(u8 mark, u16 start, u8 diffBits, std::vector<u16> diffs)
{
    PsiBlock b(RR_MT_PSI3);
    RrBitWriter& w = b.w;
    w.Put(mark, 2);
    w.Put(0, 4);                    // PSI3_BIS_COUNT
    w.Put(0b01, 2);                 // CELL_BAR_ACCESS_2, EXC_ACC
    w.Put(20, 6);
    w.Put(7, 5);
    w.Put(0, 1);
    w.Put(2, 2);                    // MULTIBAND_REPORTING
    w.Put(3, 3);                    // GPRS_CELL_RESELECT_HYSTERESIS
    w.Put(0b001, 3);                // C31_HYST, C32_QUAL, RANDOM_ACCESS_RETRY
    w.Put(1, 1);
    w.Put(7, 3);                    // T_RESEL
    w.Put(0, 1);
    w.Put(1, 1);                    // a Neighbour cell parameters struct
    w.Put(start, 10);
    w.Put(0x11, 6);
    w.Put(0b000, 3);                // cell selection: CBA2, EXC_ACC, SAME_RA
    w.Put(0b00001, 5);              // no RXLEV, no offsets, no CRO, no HCS; then SI13_PBCCH_LOCATION
    w.Put(1, 1);                    // PBCCH: location 2, repeat period code 3
    w.Put(2, 2);
    w.Put(3, 4);
    w.Put(static_cast<u32>(diffs.size()), 4);
    w.Put(diffBits - 1u, 3);
    for (const u16 d : diffs) {
        w.Put(d, diffBits);
        w.Put(0x22, 6);
        w.Put(0, 8);                // nothing optional, no location
    }
    w.Put(0, 1);
    return b.octets;
}

// kTwoCells, one repeat struct of two cells (start 700 + 10 x struct, then + 4) pointing at set 1
// (NCC 4, RXLEV_ACCESS_MIN 30, PBCCH on timeslot 2, repeat period code 3) after set 0; or
// kOneCell, one cell on 700 + 10 x struct pointing at set 0.
enum Ncp2Kind { kEmpty, kTwoCells, kOneCell };
inline std::vector<u8> EncodePsi3Bis(u8 mark, u8 index, u8 count, bool ncellStruct, const std::vector<Ncp2Kind>& ncp2)
{
    PsiBlock b(RR_MT_PSI3BIS);
    RrBitWriter& w = b.w;
    w.Put(mark, 2);
    w.Put(index, 4);
    w.Put(count, 4);
    if (ncellStruct) {
        w.Put(1, 1);
        w.Put(200u + index, 10);
        w.Put(0x13, 6);
        w.Put(0, 8);                // cell selection: nothing optional, no location
        w.Put(0, 4);                // no further cells
        w.Put(0, 3);
    }
    w.Put(0, 1);
    for (size_t i = 0; i < ncp2.size(); ++i) {
        w.Put(1, 1);
        w.Put(0, 2);
        if (ncp2[i] == kOneCell) {
            w.Put(0b11, 2);                         // a repeat struct, a property struct
            w.Put(700u + 10u * static_cast<u32>(i), 10);
            w.Put(0, 9);                            // SAME_RA, CBA2, BCC 0, no further cells
            w.Put(0, 1);
            w.Put(0, 2);                            // CELL_PARAMS_POINTER 0
            w.Put(0, 1);
            w.Put(0, 20);                           // set 0: nothing
        } else if (ncp2[i] == kTwoCells) {
            w.Put(1, 1);                            // a repeat struct
            w.Put(1, 1);                            // a property struct
            w.Put(700u + 10u * static_cast<u32>(i), 10);
            w.Put(0b10, 2);                         // SAME_RA 1, CBA2 0
            w.Put(5, 3);
            w.Put(1, 4);                            // one more cell
            w.Put(2, 3);                            // 3-bit differences
            w.Put(4, 3);
            w.Put(0b01, 2);
            w.Put(6, 3);
            w.Put(0, 1);                            // no more property structs
            w.Put(1, 2);                            // CELL_PARAMS_POINTER 1
            w.Put(0, 1);                            // no more repeat structs
            w.Put(0, 20);                           // set 0: nothing
            w.Put(0b1100, 4);                       // set 1: NCC 4
            w.Put(1, 1);                            // EXC_ACC
            w.Put(1, 1);
            w.Put(30, 6);
            w.Put(0b000, 3);                        // no TXPWR, no HCS
            w.Put(0b11, 2);                         // PBCCH location
            w.Put(2, 2);
            w.Put(3, 4);
            w.Put(2, 3);
            w.Put(4, 5);
            w.Put(9, 5);
        } else {
            w.Put(0, 1);
        }
    }
    w.Put(0, 1);
    EXPECT_FALSE(w.Overflowed());
    return b.octets;
}


}  // namespace rr_test
