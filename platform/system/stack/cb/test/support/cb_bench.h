// The "CB" task in the booted kernel with recording doubles of its neighbours (layer 1, RR and
// the stack interface task), and the messages a scenario plays to it: RR's cell indications,
// the framework's activations and layer 1's CBCH blocks, built from pages as TS 44.012 cuts them.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cs_types.h"
#include "task_bench.h"

namespace cb_test {

using Bytes = std::vector<u8>;
using Block = std::array<u8, 23>;   // block type octet, then 22 octets of the page

constexpr u8 kL1 = 2, kRr = 3, kApi = 10;
constexpr u32 kFramesPerSlot = 408;

// Runs `scenario` with CB and the recording doubles; every block is back by the end.
void RunCb(const std::function<void()>& scenario);

// ---- Messages to CB ----
struct Cell {
    u16 arfcn = 20;
    u8 bsic = 7;
    std::array<u8, 5> lai{0x00, 0xF1, 0x10, 0x00, 0x01};   // MCC 001, MNC 01, LAC 1
    u8 cbch = 1;
    u8 service = 2;   // normal service
};
void CellInd(const Cell& cell, u32 sim = 0);
// Activation: ItfType, then the filters (empty: none of that kind).
void Activate(u8 itfType, const std::vector<u16>& mids = {}, const std::vector<u8>& dcss = {}, u32 sim = 0);
void Deactivate(u32 sim = 0);
// One block at frame `fn`; `length` other than 23 gives a block of that many octets.
void PostBlock(u32 fn, const Block& block, u32 sim = 0, int length = 23);
void PostRaw(u32 fn, const Bytes& octets, u32 sim = 0);

// ---- Pages ----
// A page: serial number, message identifier, data coding scheme, page parameter, content
// (padded with 0x2B, TS 23.041's padding for 7-bit text after a carriage return is left to the caller).
Bytes Page(u16 serNum, u16 mid, u8 dcs, u8 pagePar, const Bytes& content);
// A serial number of scope `gs` (0 cell immediate, 1 PLMN, 2 LA, 3 cell), message code and update.
constexpr u16 SerNum(u8 gs, u16 code, u8 update) { return static_cast<u16>(gs << 14 | (code & 0x3FF) << 4 | (update & 0xF)); }
// The blocks of an 88-octet page: `blocks` of them (1 to 4), the last marked; the first block's
// sequence number is `firstSeq` (0 for a message, 8 for a schedule), the others 1 to 3.
std::vector<Block> Blocks(const Bytes& page, int blocks = 4, u8 firstSeq = 0);
// The blocks of a page, sent in message slot `slot` (one block per multiframe); waits a little.
void SendPage(u32 slot, const Bytes& page, int blocks = 4, u8 firstSeq = 0, u32 sim = 0);
// GSM 7-bit packing of septets (TS 23.038 6.1.2.1.1).
Bytes Pack7(const Bytes& septets);
Bytes Septets(const std::string& ascii);   // letters, digits and space map to the same codes

// ---- What came out ----
struct MsgRec {
    u16 mid;
    u8 dcs;
    Bytes data;
    u32 sim;
};
std::vector<MsgRec> TakeMessages();
std::vector<Bytes> TakePages();               // CB_PAGREC_IND: the page octets received
std::vector<u8> TakeSkips();                  // L1_CBCH_SKIP_REQ: NbPeriod of each
std::vector<u8> TakeCbchReqs();               // RR_CBCH_REQ: Status of each
void Settle();

}  // namespace cb_test
