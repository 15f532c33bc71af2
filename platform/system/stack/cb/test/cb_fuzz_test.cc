// Seeded CBCH input of every kind against the "CB" task: blocks of the wrong length, link
// protocol discriminator and sequence, page parameters of page 0, page 15 and past the count,
// schedules with positions and descriptions past the 48 slots, mixed with cell changes and
// activations. CB never reads or writes outside a block (the sanitizers watch), never stops,
// and deactivation gives back every block it held.
#include <gtest/gtest.h>

#include <random>

#include "cb_bench.h"

namespace {

using namespace cb_test;

std::mt19937 g_rng;

u8 Octet() { return static_cast<u8>(std::uniform_int_distribution<int>(0, 255)(g_rng)); }
u32 Below(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(g_rng); }

u8 Pick(std::initializer_list<u8> choices) { return *(choices.begin() + Below(static_cast<u32>(choices.size()))); }

// A page worth reading: a few identifiers and serial numbers so that pages meet, page
// parameters around the edges.
Bytes RandomPage()
{
    Bytes content(82);
    for (u8& o : content) { o = Octet(); }
    const u16 sn = SerNum(static_cast<u8>(Below(4)), static_cast<u16>(Below(4)), 0);
    const u8 par = Pick({0x00, 0x01, 0x03, 0x10, 0x11, 0x12, 0x22, 0x23, 0x32, 0x33, 0xF3, 0xFF, 0xEF, 0x0F, 0xF0, Octet()});
    return Page(sn, static_cast<u16>(0x100 + Below(3)), Pick({0x0F, 0x44, 0x11, 0xF4, Octet()}), par, content);
}

// A schedule with slots that may lie past the 48 and descriptions naming any slot.
Bytes RandomSchedule()
{
    Bytes s(88);
    for (u8& o : s) { o = Octet(); }
    s[0] = Pick({0, 1, 3, 47, 48, 49, 63, Octet()});
    s[1] = Pick({0, 2, 10, 47, 48, 49, 63, Octet()});
    return s;
}

Block RandomBlock()
{
    Block b;
    for (u8& o : b) { o = Octet(); }
    return b;
}

TEST(CbFuzz, RandomCbchInputNeverOverrunsStopsOrLeaks)
{
    RunCb([] {
        g_rng.seed(44012);
        Cell cell{};
        CellInd(cell);
        Activate(0);
        u32 slot = 6600;   // close to the slot counts' wrap at 6656
        for (int round = 0; round < 700; ++round) {
            const u32 what = Below(100);
            ++slot;
            if (what < 35) {
                std::vector<Block> bs = Blocks(RandomPage(), 1 + static_cast<int>(Below(4)));
                if (Below(4) == 0) { std::swap(bs.front(), bs.back()); }   // out of sequence
                for (size_t k = 0; k < bs.size(); ++k) { PostBlock(slot * kFramesPerSlot + 51 * static_cast<u32>(k), bs[k]); }
            } else if (what < 55) {
                const auto bs = Blocks(RandomSchedule(), 1 + static_cast<int>(Below(4)), 8);
                for (size_t k = 0; k < bs.size(); ++k) { PostBlock(slot * kFramesPerSlot + 51 * static_cast<u32>(k), bs[k]); }
            } else if (what < 75) {
                Block b = RandomBlock();
                b[0] = Pick({0x20, 0x28, 0x2F, 0x30, 0x38, 0x21, 0x60, 0x00, b[0]});
                PostBlock(Below(2715648), b);
            } else if (what < 85) {
                const int length = Pick({0, 1, 22, 24, 40});
                PostBlock(slot * kFramesPerSlot, RandomBlock(), 0, length);
            } else if (what < 90) {
                Bytes raw(Below(8));
                for (u8& o : raw) { o = Octet(); }
                task_bench::Post(17, Pick({0x01, 0x02}) | 0x00110000u, 0, raw);   // activations cut short
            } else if (what < 97) {
                cell.arfcn = static_cast<u16>(Below(3));
                cell.lai[4] = static_cast<u8>(Below(2));
                cell.lai[2] = static_cast<u8>(0x10 + Below(2));
                cell.cbch = Below(5) != 0 ? 1 : 0;
                CellInd(cell);
            } else {
                Activate(static_cast<u8>(Below(2)), {static_cast<u16>(0x100 + Below(3))});
            }
            if (round % 16 == 0) { Settle(); }
            slot %= 6656;
        }
        Settle();
        const size_t delivered = TakeMessages().size() + TakePages().size();
        EXPECT_GT(TakeSkips().size(), 200u) << "the blocks were handled";
        EXPECT_GT(delivered, 0u) << "and some pages were whole";
        (void)TakeCbchReqs();
    });
}

}  // namespace
