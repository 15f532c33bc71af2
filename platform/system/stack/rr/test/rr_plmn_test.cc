// Forbidden PLMN and location-area lists of a SIM, loaded from and written back to EF FPLMN,
// and the home PLMN read from EF IMSI.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "rr_ctx.h"
#include "rr_plmn.h"
#include "sim_kernel.h"
#include "sxr_queu.h"

namespace {

using Plmn = std::array<u8, 3>;
// An F in the high nibble of the second byte means a two-digit MNC; P4 has 0 there and so carries
// three digits.
constexpr Plmn P1 = {0x02, 0xF8, 0x10}, P2 = {0x02, 0xF8, 0x20}, P3 = {0x12, 0xF4, 0x30},
               P4 = {0x13, 0x00, 0x14}, P5 = {0x32, 0xF4, 0x01};

// Runs the body on a booted simulated chip, after the context is zeroed and the lists are set up,
// so no test sees entries of an earlier one.
void OnKernel(const std::function<void()>& body)
{
    sim::Board board;
    sim::Chip chip{board};
    sx_sim::RunBoot(chip, [&] {
        rr_Data[0] = {};
        pRRCtx = &rr_Data[0];
        pRRCtx->Rri.MncLen = 2;
        // Inserts are checked against the home PLMN, so it gets InvPlmn here; tests that need a
        // home network set their own.
        std::copy(InvPlmn, InvPlmn + 3, pRRCtx->Rri.HPlmn);
        rri_InitPlmnLists();
        body();
    });
}

std::vector<u8> Fplmn()
{
    // Twelve bytes hold four PLMNs of three bytes. The call takes no length, so the buffer must
    // have this size; it starts as zeros, so any FF seen later was written by rri_FPlmnQ2L.
    std::vector<u8> file(12);
    rri_FPlmnQ2L(file.data());
    return file;
}

std::vector<u8> Cat(std::initializer_list<Plmn> plmns)
{
    std::vector<u8> out;
    for (const Plmn& p : plmns) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ForbiddenPlmns, LoadedFromAndWrittenBackToTheSim)
{
    OnKernel([] {
        // The FF entry is a gap in the middle of the file: it is not loaded, so the queue holds 3,
        // and writing back moves the gap to the end.
        const std::vector<u8> file = Cat({P1, P2, {0xFF, 0xFF, 0xFF}, P3});
        rri_SavFPlmn(file.data(), u16(file.size()));
        EXPECT_EQ(sxr_QueueGetLoad(pRRCtx->Rri.FPlmnQ), 3);
        EXPECT_EQ(Fplmn(), Cat({P1, P2, P3, {0xFF, 0xFF, 0xFF}}));

        // The queue now holds P1 to P5 but the file has room for four, so P1 drops out of the
        // written image while staying in the list, as the lookup after the removal of P2 confirms.
        rri_InsFPlmn(P4.data());
        rri_InsFPlmn(P5.data());
        EXPECT_EQ(Fplmn(), Cat({P2, P3, P4, P5}));    // the most recent last
        rri_InsFPlmn(P5.data());                      // already listed
        EXPECT_EQ(sxr_QueueGetLoad(pRRCtx->Rri.FPlmnQ), 5);
        rri_RmvFPlmn(P2.data());
        EXPECT_EQ(rri_GiveFPlmnPtr(P2.data()), nullptr);
        EXPECT_NE(rri_GiveFPlmnPtr(P1.data()), nullptr);
        rri_ClearForbiddenLists();
        EXPECT_EQ(Fplmn(), std::vector<u8>(12, 0xFF));
    });
}

TEST(ForbiddenPlmns, TheHomeNetworksNeverEnter)
{
    OnKernel([] {
        const Plmn home = {0x64, 0xF0, 0x00};        // 460 00
        std::copy(home.begin(), home.end(), pRRCtx->Rri.HPlmn);
        u8 ehplmn[3] = {0x02, 0x18, 0x10};            // 201 01, MNC digit 3 ignored with MncLen 2
        pRRCtx->Rri.EHPlmnSimL = ehplmn;
        pRRCtx->Rri.EHPlmnSimNb = 1;
        // Each is refused for its own reason: the home PLMN itself, the all-FF filler, 460 07 with
        // 460 00 as home, and a PLMN that differs from the EHPLMN entry only in the ignored nibble
        // (F8 against 18).
        for (const Plmn& p : {home, Plmn{0xFF, 0xFF, 0xFF}, Plmn{0x64, 0xF0, 0x70}, Plmn{0x02, 0xF8, 0x10}}) {
            rri_InsFPlmn(p.data());
        }
        EXPECT_EQ(sxr_QueueGetLoad(pRRCtx->Rri.FPlmnQ), 0);
        // A foreign PLMN still gets in, so the zero above does not come from a list that refuses
        // everything.
        rri_InsFPlmn(P3.data());
        EXPECT_EQ(sxr_QueueGetLoad(pRRCtx->Rri.FPlmnQ), 1);
        // The context points at a local array, so the pointer is cleared before that array goes
        // out of scope.
        pRRCtx->Rri.EHPlmnSimL = nullptr;
    });
}

// A network rejecting registration after registration fills the lists without end: each stays
// bounded, forgets its oldest entries, and leaves the shared queue elements to the others.
TEST(ForbiddenPlmns, ListsAreBoundedAndLeaveTheSharedQueuePool)
{
    OnKernel([] {
        const s16 usedBefore = g_sxQueueEnvUsed;
        for (u16 i = 0; i < 400; ++i) {
            // The index is spread over two bytes to make 400 distinct PLMNs: 399 is 0x18F and
            // gives 8F F1 10. Repeats would be dropped as already listed and the bound never
            // reached.
            const u8 plmn[3] = {u8(i & 0xFF), u8(0xF0 | (i >> 8)), 0x10};
            const u8 lai[5] = {0x02, 0xF8, 0x10, u8(i >> 8), u8(i)};
            rri_InsFPlmn(plmn);
            rri_InsFLai(lai);
            rri_InsFLaiRegPro(lai);
        }
        EXPECT_EQ(sxr_QueueGetLoad(pRRCtx->Rri.FPlmnQ), RR_MAX_FPLMN);
        EXPECT_EQ(sxr_QueueGetLoad(pRRCtx->Rri.FLaiQ), RR_MAX_FLAI);
        EXPECT_EQ(sxr_QueueGetLoad(pRRCtx->Rri.FLaiRegProQ), RR_MAX_FLAI);
        // Each entry costs one shared element, so the growth equals the sum of the three bounds.
        EXPECT_EQ(g_sxQueueEnvUsed - usedBefore, RR_MAX_FPLMN + 2 * RR_MAX_FLAI);
        EXPECT_FALSE(g_sxQueueOverload);
        // The newest are kept: the most recent PLMN first, the oldest LAIs forgotten.
        const u8 newest[3] = {u8(399 & 0xFF), u8(0xF0 | (399 >> 8)), 0x10};
        EXPECT_NE(rri_GiveFPlmnPtr(newest), nullptr);
        const u8 oldLai[5] = {0x02, 0xF8, 0x10, 0, 0};
        const u8 newLai[5] = {0x02, 0xF8, 0x10, 399 >> 8, 399 & 0xFF};
        EXPECT_EQ(rri_GiveFLaiPtr(oldLai), nullptr);
        EXPECT_NE(rri_GiveFLaiPtr(newLai), nullptr);
        rri_ClearForbiddenLists();
        // Clearing must empty all three lists and return each element, or the count would stay
        // above the starting value.
        EXPECT_EQ(g_sxQueueEnvUsed, usedBefore);
    });
}

TEST(SimData, HomePlmnAndPagingDigitsFromTheImsi)
{
    struct Case {
        const char* what;
        std::vector<u8> imsi;
        u8 mncLen;
        Plmn hplmn;
        u16 mod1000;
    };
    // The first byte is the length, and digit 1 sits in the high nibble of the second; after that
    // each byte holds two digits, low nibble first. In the second case 31 01 10 32 reads 3, 10,
    // 01, 23, so MCC 310 and MNC 012 pack into 13 20 10, and the last three digits give 890.
    for (const Case& c : {
             // 001 01 0123456789 (15 digits, odd)
             Case{"MCC 001 MNC 01", {0x08, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98}, 2, {0x00, 0xF1, 0x10}, 789},
             // 310 012 34567890 (14 digits, even: last high nibble F)
             Case{"MCC 310 MNC 012", {0x08, 0x31, 0x01, 0x10, 0x32, 0x54, 0x76, 0x98, 0xF0}, 3, {0x13, 0x20, 0x10}, 890},
             // 310 260 123456789
             Case{"MCC 310 MNC 260", {0x08, 0x39, 0x01, 0x62, 0x10, 0x32, 0x54, 0x76, 0x98}, 3, {0x13, 0xF0, 0x62}, 789},
         }) {
        SCOPED_TRACE(c.what);
        rr_Data[0] = {};
        pRRCtx = &rr_Data[0];
        pRRCtx->Rri.MncLen = c.mncLen;
        rri_SavImsi(c.imsi.data(), u16(c.imsi.size()));
        EXPECT_EQ(Plmn({pRRCtx->Rri.HPlmn[0], pRRCtx->Rri.HPlmn[1], pRRCtx->Rri.HPlmn[2]}), c.hplmn);
        EXPECT_EQ(pRRCtx->Rri.ImsiMod1000, c.mod1000);
    }
    // A length beyond the data read is ignored.
    const u8 shortImsi[3] = {0x08, 0x09, 0x10};
    // 7 is a marker: any parse of the short data would overwrite it.
    pRRCtx->Rri.ImsiMod1000 = 7;
    rri_SavImsi(shortImsi, 3);
    EXPECT_EQ(pRRCtx->Rri.ImsiMod1000, 7);
}

}  // namespace
