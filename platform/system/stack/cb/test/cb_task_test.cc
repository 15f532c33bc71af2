// The "CB" task in the booted kernel: layer 1, RR and the stack interface task are recording
// doubles; each scenario plays cell indications, activations and CBCH blocks and reads what
// reached them. The bench checks at the end that every block is back in its pool.
#include <gtest/gtest.h>

#include "cb_bench.h"
#include "cb_internal.h"

namespace {

using namespace cb_test;

constexpr u8 kDcs7Bit = 0x0F;   // GSM 7-bit, language unspecified
constexpr u8 kDcs8Bit = 0x44;   // 8-bit data (general data coding, uncompressed)

// Camped on `cell` and activated for everything, decoded or as raw pages.
void Start(u8 itfType = 0, const Cell& cell = {})
{
    CellInd(cell);
    Activate(itfType);
    EXPECT_EQ(TakeCbchReqs(), std::vector<u8>{1}) << "RR asked for the CBCH";
}

Bytes Repeat(u8 octet, size_t n) { return Bytes(n, octet); }

// A schedule for slots 3 to 10 (positions 2 to 9) marking slot 5 as new with a wanted
// identifier, slots 6 and 8 as its repetitions (TS 44.012 3.5.5).
Bytes Schedule(u16 mid)
{
    Bytes s(88, 0);
    s[0] = 3;
    s[1] = 10;
    s[2] = 0x08;   // new message bitmap: slot position 4
    s[8] = static_cast<u8>(0x80 | mid >> 8);   // first pass: position 4's message
    s[9] = static_cast<u8>(mid);
    // Second pass, the positions whose bit is clear in order: 2, 3, 5, 6, 7, 8, 9.
    const u8 rest[] = {0, 0, 5, 0, 5, 0, 0};
    std::copy(std::begin(rest), std::end(rest), s.begin() + 10);
    return s;
}

// ---- Pages and messages ----

TEST(CbTask, AThreePageMessageIsDeliveredOnceWhenItsLastPageArrives)
{
    RunCb([] {
        Start();
        const u16 sn = SerNum(1, 0x12, 1);
        SendPage(1, Page(sn, 0x1100, kDcs8Bit, 0x13, Repeat(0xA1, 82)));
        SendPage(2, Page(sn, 0x1100, kDcs8Bit, 0x23, Repeat(0xA2, 82)));
        SendPage(3, Page(sn, 0x1100, kDcs8Bit, 0x23, Repeat(0xEE, 82)));   // page 2 again: not read
        EXPECT_TRUE(TakeMessages().empty());
        SendPage(4, Page(sn, 0x1100, kDcs8Bit, 0x33, Repeat(0xA3, 82)));
        const auto msgs = TakeMessages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].mid, 0x1100);
        EXPECT_EQ(msgs[0].dcs, kDcs8Bit);
        Bytes expected = Repeat(0xA1, 82);
        for (u8 o : {0xA2, 0xA3}) {
            const Bytes more = Repeat(o, 82);
            expected.insert(expected.end(), more.begin(), more.end());
        }
        EXPECT_EQ(msgs[0].data, expected) << "the first copy of page 2, pages in order";
        // Once complete it is history: the whole message again is skipped.
        for (u8 par : {0x13, 0x23, 0x33}) { SendPage(5 + (par >> 4), Page(sn, 0x1100, kDcs8Bit, par, {})); }
        EXPECT_TRUE(TakeMessages().empty());
    });
}

TEST(CbTask, RawPagesComeInPageOrderWithTheOctetsReceived)
{
    RunCb([] {
        Start(1);
        const u16 sn = SerNum(3, 1, 0);
        SendPage(1, Page(sn, 0x2000, kDcs7Bit, 0x22, Repeat(0x62, 82)));
        SendPage(2, Page(sn, 0x2000, kDcs7Bit, 0x12, Repeat(0x61, 82)), 1);   // page 1 in one block
        EXPECT_TRUE(TakeMessages().empty());
        const auto pages = TakePages();
        ASSERT_EQ(pages.size(), 2u);
        const Bytes page1 = Page(sn, 0x2000, kDcs7Bit, 0x12, Repeat(0x61, 82));
        EXPECT_EQ(pages[0], Bytes(page1.begin(), page1.begin() + 22)) << "the one block of page 1";
        EXPECT_EQ(pages[1], Page(sn, 0x2000, kDcs7Bit, 0x22, Repeat(0x62, 82)));
    });
}

// Page parameters as they come: 0x00 is page 1 of 1; a page 0 of several, or a page past the
// count, is no page at all and never reaches the 15-entry page list.
TEST(CbTask, PageParametersOutsideTheCountAreDroppedAndZeroIsPageOneOfOne)
{
    RunCb([] {
        Start();
        struct Case {
            const char* what;
            u8 par;
            bool delivered;
        } const cases[] = {
            {"0x00: page 1 of 1", 0x00, true},
            {"0x11: page 1 of 1", 0x11, true},
            {"page 0 of 3", 0x03, false},
            {"page 3 of 2", 0x32, false},
            {"page 15 of 3", 0xF3, false},
            {"page 15 of 15, alone", 0xFF, false},
        };
        u16 code = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SendPage(code, Page(SerNum(3, code, 0), 0x0100, kDcs8Bit, c.par, Repeat(0x30, 82)));
            EXPECT_EQ(TakeMessages().size(), c.delivered ? 1u : 0u);
            ++code;
        }
        // All fifteen pages: the fifteenth lands in the last entry, not past it.
        const u16 sn = SerNum(3, 0x300, 0);
        for (u8 n = 15; n >= 1; --n) {
            SendPage(100 + n, Page(sn, 0x0101, kDcs8Bit, static_cast<u8>(n << 4 | 15), Repeat(n, 82)));
        }
        const auto msgs = TakeMessages();
        ASSERT_EQ(msgs.size(), 1u);
        ASSERT_EQ(msgs[0].data.size(), 15u * 82);
        for (u8 n = 1; n <= 15; ++n) { EXPECT_EQ(msgs[0].data[(n - 1) * 82u], n) << "page " << int(n); }
    });
}

TEST(CbTask, ASingleBlockMessageGivesSixteenOctetsOrEighteenCharacters)
{
    RunCb([] {
        Start();
        const Bytes text = Septets("ABCDEFGHIJKLMNOPQR");   // 18 septets fill 16 octets minus 2 bits
        SendPage(1, Page(SerNum(3, 1, 0), 0x0200, kDcs7Bit, 0x11, Pack7(text)), 1);
        SendPage(2, Page(SerNum(3, 2, 0), 0x0200, kDcs8Bit, 0x11, Repeat(0x99, 20)), 1);
        const auto msgs = TakeMessages();
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[0].data, text);
        EXPECT_EQ(msgs[1].data, Repeat(0x99, 16));
    });
}

// ---- History and scope ----

TEST(CbTask, AMessageAlreadyReceivedIsSkippedAsFarAsItsScopeReaches)
{
    RunCb([] {
        const Cell a{};
        Cell sameLa = a;
        sameLa.arfcn = 30;
        Cell otherLa = a;
        otherLa.lai[4] = 2;
        Cell otherPlmn = a;
        otherPlmn.lai[2] = 0x20;
        Start(0, a);
        struct Case {
            const char* what;
            u8 scope;
            Cell cell;
            bool again;   // received once more in that cell
        } const cases[] = {
            {"cell-wide, same cell", 3, a, false},
            {"cell-wide, other cell", 3, sameLa, true},
            {"cell-wide immediate, other cell", 0, sameLa, true},
            {"LA-wide, other cell of the LA", 2, sameLa, false},
            {"LA-wide, other LA", 2, otherLa, true},
            {"PLMN-wide, other LA", 1, otherLa, false},
            {"PLMN-wide, other PLMN", 1, otherPlmn, true},
        };
        u32 slot = 1;
        u16 mid = 0x10;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            CellInd(a);
            const Bytes page = Page(SerNum(c.scope, 5, 1), mid, kDcs8Bit, 0x11, Repeat(0x41, 82));
            SendPage(slot++, page);
            EXPECT_EQ(TakeMessages().size(), 1u);
            CellInd(c.cell);
            SendPage(slot++, page);
            EXPECT_EQ(TakeMessages().size(), c.again ? 1u : 0u);
            ++mid;
        }
    });
}

TEST(CbTask, ACellChangeInTheLocationAreaKeepsPlmnAndLaWidePartsOnly)
{
    RunCb([] {
        const Cell a{};
        Start(0, a);
        for (u8 scope : {0, 1, 2, 3}) { SendPage(1 + scope, Page(SerNum(scope, 7, 0), 0x40 + scope, kDcs8Bit, 0x12, {})); }
        Cell b = a;
        b.arfcn = 31;
        b.bsic = 9;
        CellInd(b);
        for (u8 scope : {0, 1, 2, 3}) { SendPage(10 + scope, Page(SerNum(scope, 7, 0), 0x40 + scope, kDcs8Bit, 0x22, {})); }
        std::vector<u16> completed;
        for (const MsgRec& m : TakeMessages()) { completed.push_back(m.mid); }
        EXPECT_EQ(completed, (std::vector<u16>{0x41, 0x42})) << "PLMN- and LA-wide kept their first page";
        // The cell-wide ones began anew in this cell: their first page completes them now.
        for (u8 scope : {0, 3}) { SendPage(20 + scope, Page(SerNum(scope, 7, 0), 0x40 + scope, kDcs8Bit, 0x12, {})); }
        EXPECT_EQ(TakeMessages().size(), 2u);
    });
}

TEST(CbTask, ACellWithoutCbchStopsReadingUntilOneWithCbchComes)
{
    RunCb([] {
        Start();
        const u16 sn = SerNum(1, 9, 0);
        SendPage(1, Page(sn, 0x50, kDcs8Bit, 0x12, {}));
        Cell none{};
        none.cbch = 0;
        CellInd(none);
        SendPage(2, Page(SerNum(3, 1, 0), 0x51, kDcs8Bit, 0x11, {}));   // not read without a CBCH
        EXPECT_TRUE(TakeMessages().empty());
        CellInd({});
        EXPECT_TRUE(TakeCbchReqs().empty()) << "the activation stays";
        SendPage(3, Page(sn, 0x50, kDcs8Bit, 0x22, {}));
        EXPECT_TRUE(TakeMessages().empty()) << "the partial message went with the cell";
        SendPage(4, Page(SerNum(3, 1, 0), 0x51, kDcs8Bit, 0x11, {}));
        EXPECT_EQ(TakeMessages().size(), 1u);
    });
}

// ---- Filters, activation and deactivation ----

TEST(CbTask, FiltersChooseByIdentifierAndCodingSchemeAndANewActivationReplacesThem)
{
    RunCb([] {
        CellInd({});
        Activate(0, {0x1112, 0x1113}, {kDcs8Bit});
        EXPECT_EQ(TakeCbchReqs(), std::vector<u8>{1});
        struct Case {
            u16 mid;
            u8 dcs;
            bool wanted;
        } const cases[] = {{0x1112, kDcs8Bit, true}, {0x1113, kDcs8Bit, true}, {0x1114, kDcs8Bit, false}, {0x1112, kDcs7Bit, false}};
        u32 slot = 1;
        for (const Case& c : cases) {
            SendPage(slot, Page(SerNum(3, static_cast<u16>(slot), 0), c.mid, c.dcs, 0x11, {}));
            ++slot;
            EXPECT_EQ(TakeMessages().size(), c.wanted ? 1u : 0u) << std::hex << c.mid << " " << int(c.dcs);
        }
        // Partly received messages the new filters refuse are dropped.
        SendPage(slot++, Page(SerNum(3, 100, 0), 0x1112, kDcs8Bit, 0x12, {}));
        SendPage(slot++, Page(SerNum(3, 101, 0), 0x1113, kDcs8Bit, 0x12, {}));
        Activate(1, {0x1113}, {});
        EXPECT_TRUE(TakeCbchReqs().empty());
        SendPage(slot++, Page(SerNum(3, 100, 0), 0x1112, kDcs8Bit, 0x22, {}));
        SendPage(slot++, Page(SerNum(3, 101, 0), 0x1113, kDcs8Bit, 0x22, {}));
        const auto msgs = TakeMessages();
        ASSERT_EQ(msgs.size(), 1u) << "decoded still: a new activation keeps the interface";
        EXPECT_EQ(msgs[0].mid, 0x1113);
        EXPECT_TRUE(TakePages().empty());
        // Counts past the lists' capacity read no further than the lists.
        Bytes body(60, 0);
        body[1] = 200;
        for (size_t i = 2; i < 42; i += 2) { body[i] = body[i + 1] = 0x77; }
        body[42] = 200;
        std::fill(body.begin() + 43, body.end(), kDcs8Bit);
        task_bench::Post(CB_MBX, CB_ACTIVATE_REQ, 0, body);
        Settle();
        SendPage(slot++, Page(SerNum(3, 200, 0), 0x7777, kDcs8Bit, 0x11, {}));
        EXPECT_EQ(TakeMessages().size(), 1u);
    });
}

TEST(CbTask, DeactivationStopsTheCbchAndFreesEverythingHeld)
{
    RunCb([] {
        Start();
        SendPage(1, Page(SerNum(1, 1, 0), 0x60, kDcs8Bit, 0x13, {}));
        SendPage(2, Page(SerNum(1, 2, 0), 0x61, kDcs8Bit, 0x12, {}));
        SendPage(3, Page(SerNum(1, 3, 0), 0x62, kDcs8Bit, 0x11, {}));   // in the history
        SendPage(4, Schedule(0x63), 4, 8);                                   // a schedule held
        PostBlock(7 * kFramesPerSlot, Blocks(Page(SerNum(1, 4, 0), 0x63, kDcs8Bit, 0x11, {}))[0]);   // half a page
        Settle();
        (void)TakeMessages();
        (void)TakeSkips();
        Deactivate();
        EXPECT_EQ(TakeCbchReqs(), std::vector<u8>{0});
        // Nothing is read until the next activation, which starts from an empty history.
        SendPage(6, Page(SerNum(1, 3, 0), 0x62, kDcs8Bit, 0x11, {}));
        EXPECT_TRUE(TakeMessages().empty());
        Activate(0);
        EXPECT_EQ(TakeCbchReqs(), std::vector<u8>{1});
        SendPage(7, Page(SerNum(1, 3, 0), 0x62, kDcs8Bit, 0x11, {}));
        EXPECT_EQ(TakeMessages().size(), 1u);
        Deactivate();
        (void)TakeCbchReqs();
    });
}

TEST(CbTask, EachSimHasItsOwnContextAndAnUnknownSimIsDropped)
{
    RunCb([] {
        CellInd({}, 1);
        Activate(0, {}, {}, 1);
        EXPECT_EQ(TakeCbchReqs(), std::vector<u8>{1});
        SendPage(1, Page(SerNum(3, 1, 0), 0x70, kDcs8Bit, 0x11, {}), 4, 0, 0);   // SIM 0 is not active
        SendPage(2, Page(SerNum(3, 1, 0), 0x70, kDcs8Bit, 0x11, {}), 4, 0, 1);
        SendPage(3, Page(SerNum(3, 1, 0), 0x70, kDcs8Bit, 0x11, {}), 4, 0, 2);
        const auto msgs = TakeMessages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].sim, 1u);
        Deactivate(1);
        (void)TakeCbchReqs();
    });
}

// ---- Blocks out of order ----

TEST(CbTask, BlocksOutOfSequenceAbandonThePageAndANewFirstBlockStartsAgain)
{
    RunCb([] {
        Start();
        const Bytes p1 = Page(SerNum(3, 1, 0), 0x80, kDcs8Bit, 0x11, Repeat(0x01, 82));
        const Bytes p2 = Page(SerNum(3, 2, 0), 0x81, kDcs8Bit, 0x11, Repeat(0x02, 82));
        const auto b1 = Blocks(p1), b2 = Blocks(p2);
        PostBlock(408, b1[0]);
        PostBlock(459, b1[2]);   // the second is missing: page abandoned, layer 1 told to go on
        PostBlock(510, b1[3]);
        Settle();
        EXPECT_TRUE(TakeMessages().empty());
        PostBlock(816, b1[0]);
        PostBlock(867, b1[1]);
        for (size_t k = 0; k < 4; ++k) { PostBlock(1224 + 51 * static_cast<u32>(k), b2[k]); }   // p1 cut short by p2
        Settle();
        const auto msgs = TakeMessages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].mid, 0x81);
        // A wrong link protocol discriminator, a null message, a block of 22 octets: nothing read.
        Block wrongLpd = b1[0];
        wrongLpd[0] = 0x40;
        PostBlock(1632, wrongLpd);
        Block null{};
        null[0] = 0x2F;
        PostBlock(1683, null);
        PostBlock(1734, b1[0], 0, 22);
        Settle();
        EXPECT_EQ(TakeSkips(), (std::vector<u8>{0, 0, 0, 0, 0})) << "no schedule: nothing to skip";
    });
}

// ---- Schedules ----

TEST(CbTask, AScheduleLetsLayerOneSkipToTheWantedSlotAndClearsItsRepetitions)
{
    RunCb([] {
        Start();
        // The schedule's slot count: position 1, the slot before the first it describes. Layer 1
        // skips the slots after the current one, so the wanted position 4 is kAt + 3.
        constexpr u32 kAt = 100;
        SendPage(kAt, Schedule(0x0321), 4, 8);
        EXPECT_EQ(TakeSkips(), std::vector<u8>{2}) << "positions 2 and 3 carry nothing wanted";
        SendPage(kAt + 3, Page(SerNum(3, 1, 0), 0x0321, kDcs8Bit, 0x11, {}));
        EXPECT_EQ(TakeMessages().size(), 1u);
        EXPECT_EQ(TakeSkips(), std::vector<u8>{5}) << "its repetitions at 5 and 7 cleared: the rest of the period";
        // A first block in a slot the schedule no longer wants is not read.
        PostBlock((kAt + 4) * kFramesPerSlot, Blocks(Page(SerNum(3, 1, 0), 0x0321, kDcs8Bit, 0x11, {}))[0]);
        Settle();
        EXPECT_EQ(TakeSkips(), std::vector<u8>{4});
        // Past the period the schedule is dropped and every slot read again.
        SendPage(kAt + 9, Page(SerNum(3, 2, 0), 0x0999, kDcs8Bit, 0x11, {}));
        EXPECT_EQ(TakeMessages().size(), 1u);
        EXPECT_EQ(TakeSkips(), std::vector<u8>{0});
    });
}

TEST(CbTask, AScheduleWithAnUnwantedIdentifierOrOutOfRangeSlotsSkipsOrIsRefused)
{
    RunCb([] {
        CellInd({});
        Activate(0, {0x0400});
        (void)TakeCbchReqs();
        SendPage(10, Schedule(0x0321), 4, 8);
        EXPECT_EQ(TakeSkips(), std::vector<u8>{7}) << "nothing wanted in the period";
        struct Case {
            const char* what;
            u8 begin, end;
        } const refused[] = {{"begin 0", 0, 10}, {"end 49", 3, 49}, {"end before begin", 10, 3}, {"type bits", 0x43, 10}};
        u32 slot = 20;
        for (const Case& c : refused) {
            SCOPED_TRACE(c.what);
            Bytes s = Schedule(0x0400);
            s[0] = c.begin;
            s[1] = c.end;
            SendPage(slot, s, 4, 8);
            slot += 10;
            EXPECT_EQ(TakeSkips(), (std::vector<u8>{0, 0, 0, 0})) << "refused: no schedule, each block skipped alone";
        }
        // Descriptions naming slots past the 48 leave the schedule's slots as they are.
        Bytes s = Schedule(0x0400);
        s[1] = 48;
        std::fill(s.begin() + 10, s.end(), 63);
        SendPage(slot, s, 4, 8);
        EXPECT_EQ(TakeSkips(), std::vector<u8>{2});
    });
}

// ---- 7-bit text (TS 23.038 6.1.2.1.1) ----

TEST(CbSeptets, UnpacksTheGsm7BitPackingOfTs23038)
{
    struct Case {
        const char* what;
        Bytes packed;
        Bytes chars;
    } const cases[] = {
        {"hellohello", {0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37}, Septets("hellohello")},
        {"eight in seven", Pack7(Septets("ABCDEFGH")), Septets("ABCDEFGH")},
        {"a whole page: 93 in 82", Pack7(Bytes(93, 0x7F)), Bytes(93, 0x7F)},
        {"one octet: one character", {0xC1}, {0x41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(c.packed.size() * 8 / 7 + 1, 0xA5);   // poisoned, one more than is written
        EXPECT_EQ(cb_7To8bitsData(c.packed.data(), static_cast<u16>(c.packed.size()), out.data()), c.chars.size());
        EXPECT_EQ(out.back(), 0xA5);
        out.pop_back();
        EXPECT_EQ(out, c.chars);
    }
}

}  // namespace
