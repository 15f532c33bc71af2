// GPRS mobile allocations over reference frequency lists and the cell allocation, on the
// started kernel's heap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_gma.h"
#include "sim_kernel.h"
#include "sxr_mem.h"

namespace {

using Arfcns = std::vector<u16>;

// Boots a simulated chip and runs the body inside the started kernel, because HeapList allocates
// from the kernel's heap. rr_Data[0] is cleared first, so each body starts with no cell allocation
// and pRRCtx pointing at a known context.
void RunOnKernel(const std::function<void()>& body)
{
    sim::Board board;
    sim::Chip chip{board};
    sx_sim::RunBoot(chip, [&] {
        rr_Data[0] = {};
        rr_Data[0].BandList = RR_BAND_LIST_DEFAULT;
        pRRCtx = &rr_Data[0];
        body();
    });
}

// Room for RR_MAX_FRQ entries is taken whatever the list's length, so a list must not be longer
// than that. Entries after the copied ones stay uninitialised; the count has to be kept beside the
// pointer.
u16* HeapList(const Arfcns& arfcns)
{
    auto* list = static_cast<u16*>(_sxr_HMalloc(RR_MAX_FRQ * sizeof(u16), SXR_POOL_IDX));
    std::memcpy(list, arfcns.data(), arfcns.size() * sizeof(u16));
    return list;
}

// rr_AllocRfl picks the slot, and the heap list then belongs to servP, which is why the tests end
// with rr_FreeGMaRfl.
void PutRfl(rr_ServPar_t& servP, u8 rflNb, const Arfcns& arfcns)
{
    rr_Rfl_t& rfl = servP.Rfl[rr_AllocRfl(&servP, rflNb)];
    rfl.FreqL = HeapList(arfcns);
    rfl.FreqNb = u8(arfcns.size());
}

// A missing list and a list of zero entries both come back empty, so tests that expect a refusal
// check FreqL itself for null.
Arfcns ListOf(const rr_GprsMa_t& gma)
{
    return gma.FreqL == nullptr ? Arfcns{} : Arfcns(gma.FreqL, gma.FreqL + gma.FreqNb);
}

// The IE starts zeroed, so neither a bitmap nor an index list is present until the test sets one.
// The numbers are appended unchecked and must fit RflNbList.
ed_GprsMa_t WithRfls(std::initializer_list<u8> rfls)
{
    ed_GprsMa_t ma{};
    ma.RflNbList_Present = 1;
    for (u8 r : rfls) ma.RflNbList.data[ma.RflNbList.items++] = r;
    return ma;
}

TEST(GprsMa, AllocationsOverReferenceListsAndTheCellAllocation)
{
    RunOnKernel([] {
        rr_ServPar_t servP{};
        PutRfl(servP, 1, {10, 20, 30});
        PutRfl(servP, 2, {20, 40});
        // Sized for the worst case, in which all reference lists are full and share no frequency.
        u16 combined[RR_NB_RFL * RR_MAX_FRQ];
        const u8 both[] = {1, 2};
        // 20 is in both lists and counts once: three plus two entries give four.
        EXPECT_EQ(rr_CombineRfl2(&servP, combined, both, 2), 4);
        EXPECT_EQ(Arfcns(combined, combined + 4), (Arfcns{10, 20, 30, 40}));
        const u8 unknown[] = {1, 9};
        // One unknown number voids the whole combination; the three frequencies of list 1 are not
        // returned.
        EXPECT_EQ(rr_CombineRfl2(&servP, combined, unknown, 2), 0);

        ed_GprsMa_t bitmap = WithRfls({1});
        bitmap.Hsn = 17;
        bitmap.MaBitMap_Present = 1;
        bitmap.MaBitMap.data[0] = 0xC0;   // 110: the second and third reference frequencies
        bitmap.MaBitMap.bits = 3;
        const u8 s = rr_StoreGMa(&servP, &bitmap, 3);
        // The bitmap's last bit stands for the lowest frequency: 110 read from the right leaves
        // out 10 and takes 20 and 30.
        EXPECT_EQ(ListOf(servP.GMa[s]), (Arfcns{20, 30}));
        EXPECT_EQ(servP.GMa[s].Hsn, 17);
        EXPECT_EQ(rr_FindGMa(&servP, 3), s);

        ed_GprsMa_t index = WithRfls({1});
        index.ArfcnIdxList_Present = 1;
        // The indexes name the frequencies to leave out, counted from 0: index 1 drops 20 and
        // leaves 10 and 30.
        index.ArfcnIdxList.data[0] = 1;
        index.ArfcnIdxList.items = 1;
        EXPECT_EQ(ListOf(servP.GMa[rr_StoreGMa(&servP, &index, 14)]), (Arfcns{10, 30}));
        EXPECT_EQ(rr_FindGMa(&servP, 14), RR_GMA_SLOT_MA14);

        // A bitmap bit beyond the reference list, an unknown list, no cell allocation: no list.
        ed_GprsMa_t tooLong = bitmap;
        tooLong.MaBitMap.data[0] = 0x80;  // 1000: a fourth frequency of three
        tooLong.MaBitMap.bits = 4;
        EXPECT_EQ(servP.GMa[rr_StoreGMa(&servP, &tooLong, 15)].FreqL, nullptr);
        ed_GprsMa_t missing = WithRfls({7});
        missing.MaBitMap_Present = 1;
        missing.MaBitMap.bits = 1;
        missing.MaBitMap.data[0] = 0x80;
        EXPECT_EQ(servP.GMa[rr_StoreGMa(&servP, &missing, 15)].FreqL, nullptr);
        // Without RFL numbers the bitmap applies to the cell allocation. That is still empty for
        // the first store, which gives no list; once it holds {5, 6, 7}, the same 110 selects 6
        // and 7.
        ed_GprsMa_t ca = bitmap;
        ca.RflNbList_Present = 0;
        EXPECT_EQ(servP.GMa[rr_StoreGMa(&servP, &ca, 15)].FreqL, nullptr);
        pRRCtx->Ca.ArfcnL = HeapList({5, 6, 7});
        pRRCtx->Ca.Nb = 3;
        EXPECT_EQ(ListOf(servP.GMa[rr_StoreGMa(&servP, &ca, 15)]), (Arfcns{6, 7}));

        rr_FreeGMaRfl(&servP);
        // The cell allocation belongs to the context and not to servP, so it is freed separately.
        // _sxr_HFree takes the address of a void pointer, hence the local copy.
        void* caList = pRRCtx->Ca.ArfcnL;
        _sxr_HFree(&caList);
    });
}

TEST(GprsMa, SlotsAreReusedInTurn)
{
    RunOnKernel([] {
        rr_ServPar_t servP{};
        for (u8 n = 0; n < 4; ++n) PutRfl(servP, n, {u16(100 + n)});
        EXPECT_EQ(rr_AllocRfl(&servP, 2), 2);    // an existing list keeps its slot
        EXPECT_EQ(rr_AllocRfl(&servP, 9), 0);    // a fifth one takes slot 0 back
        EXPECT_EQ(servP.Rfl[0].FreqL, nullptr);
        EXPECT_EQ(rr_FindRfl(&servP, 0), RR_NO_SLOT);

        ed_GprsMa_t ma = WithRfls({1});
        ma.ArfcnIdxList_Present = 1;
        // The index list is present but has no items, so nothing is left out. The loop stores one
        // allocation more than there are PSI2 slots, which forces the first slot to be reused.
        for (u8 n = 0; n < RR_NB_PSI2_GMA + 1; ++n) rr_StoreGMa(&servP, &ma, n);
        EXPECT_EQ(rr_FindGMa(&servP, 6), 0);     // the seventh PSI2 allocation took slot 0
        EXPECT_EQ(rr_FindGMa(&servP, 0), RR_NO_SLOT);
        rr_FreeGMaRfl(&servP);
    });
}

TEST(GprsMa, AnIndexListLeavingMoreThan64IsRefused)
{
    RunOnKernel([] {
        rr_ServPar_t servP{};
        for (u8 n = 0; n < 4; ++n) {
            Arfcns list;
            // The lists start 200 apart and hold 64 entries each (1 to 64, 201 to 264, and so on),
            // so they never overlap and a combination of two has exactly 128 frequencies.
            for (u16 a = 0; a < RR_MAX_FRQ; ++a) list.push_back(u16(n * 200 + a + 1));
            PutRfl(servP, n, list);
        }
        ed_GprsMa_t ma = WithRfls({0, 1});
        ma.ArfcnIdxList_Present = 1;
        ma.ArfcnIdxList.items = 1;           // 127 frequencies left
        EXPECT_EQ(servP.GMa[rr_StoreGMa(&servP, &ma, 4)].FreqL, nullptr);
        ma.ArfcnIdxList.items = 20;          // 108 left
        for (u8 i = 0; i < 20; ++i) ma.ArfcnIdxList.data[i] = i;
        EXPECT_EQ(servP.GMa[rr_StoreGMa(&servP, &ma, 4)].FreqL, nullptr);
        ed_GprsMa_t one = WithRfls({3});
        one.ArfcnIdxList_Present = 1;        // 64 left: kept whole
        EXPECT_EQ(servP.GMa[rr_StoreGMa(&servP, &one, 5)].FreqNb, RR_MAX_FRQ);
        rr_FreeGMaRfl(&servP);
    });
}

// Builds test IEs bit by bit, most significant bit first. Octets() appends two zero octets after
// the data, so the end of the IE is given by Size() and not by the vector's length.
class Bits {
public:
    void Put(unsigned v, int n) { for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1); }
    std::vector<u8> Octets() const
    {
        std::vector<u8> out((bits_.size() + 7) / 8 + 2, 0);
        for (size_t i = 0; i < bits_.size(); ++i) if (bits_[i]) out[i / 8] |= u8(0x80 >> (i % 8));
        return out;
    }
    u16 Size() const { return u16(bits_.size()); }

private:
    std::vector<int> bits_;
};

TEST(GprsMa, TheIeReadFromItsBitsThroughTheRawForm)
{
    RunOnKernel([] {
        rr_ServPar_t servP{};
        PutRfl(servP, 3, {10, 20, 30});
        PutRfl(servP, 5, {40});
        // 3 bits of lead-in, HSN 9, RFL numbers 3 and 5, then a 4-bit MA bitmap 1011.
        Bits withBitmap;
        withBitmap.Put(0b101, 3);
        withBitmap.Put(9, 6);
        withBitmap.Put(1, 1); withBitmap.Put(3, 4); withBitmap.Put(1, 1); withBitmap.Put(5, 4); withBitmap.Put(0, 1);
        // 0 selects the bitmap form, and the 6-bit length field holds the bit count less one: 3
        // announces four bits. Over the combined {10, 20, 30, 40}, 1011 read from the right takes
        // 10, 20 and 40.
        withBitmap.Put(0, 1); withBitmap.Put(3, 6); withBitmap.Put(0b1011, 4);
        // No RFL numbers, an ARFCN index list {0, 2}.
        Bits withIndexes;
        withIndexes.Put(1, 6);
        withIndexes.Put(0, 1);
        // 1 selects the index list, in which a 1 precedes each 6-bit index and a 0 ends the list.
        withIndexes.Put(1, 1); withIndexes.Put(1, 1); withIndexes.Put(0, 6); withIndexes.Put(1, 1);
        withIndexes.Put(2, 6); withIndexes.Put(0, 1);

        const std::vector<u8> a = withBitmap.Octets();
        u16 ofs = 3;
        u16 skipped = 3;
        // Skipping and storing must stop at the same bit, here 31, or whatever follows the IE
        // would be read from the wrong place.
        EXPECT_TRUE(rr_SkipGMa(a.data(), withBitmap.Size(), &skipped));
        const u8 s = rr_StoreGMa2(&servP, a.data(), withBitmap.Size(), &ofs, 2);
        EXPECT_EQ(ofs, withBitmap.Size());
        EXPECT_EQ(skipped, withBitmap.Size());
        ASSERT_NE(servP.GMa[s].RawGMa, nullptr);
        EXPECT_EQ(servP.GMa[s].Hsn, 9);
        // Storing reads the HSN but keeps the rest raw; the frequencies are only worked out here,
        // from the reference lists and cell allocation present at this time.
        rr_BuildGMa2(&servP, &servP.GMa[s], servP.GMa[s].RawGMa);
        EXPECT_EQ(ListOf(servP.GMa[s]), (Arfcns{10, 20, 40}));

        pRRCtx->Ca.ArfcnL = HeapList({5, 6, 7});
        pRRCtx->Ca.Nb = 3;
        const std::vector<u8> b = withIndexes.Octets();
        ofs = 0;
        const u8 t = rr_StoreGMa2(&servP, b.data(), withIndexes.Size(), &ofs, 15);
        EXPECT_EQ(ofs, withIndexes.Size());
        rr_BuildGMa2(&servP, &servP.GMa[t], servP.GMa[t].RawGMa);
        // Indexes 0 and 2 drop 5 and 7 from the cell allocation.
        EXPECT_EQ(ListOf(servP.GMa[t]), (Arfcns{6}));

        rr_FreeGMaRfl(&servP);
        EXPECT_EQ(servP.GMa[t].RawGMa, nullptr);
        void* caList = pRRCtx->Ca.ArfcnL;
        _sxr_HFree(&caList);
    });
}

// An IE that does not end within its message, held in exactly its octets: not read past the
// end, not stored, and a slot stored before keeps its allocation.
TEST(GprsMa, AnIeCutByTheEndOfItsMessageIsNotReadPastNorStored)
{
    RunOnKernel([] {
        rr_ServPar_t servP{};
        PutRfl(servP, 3, {10, 20, 30});
        Bits whole;
        whole.Put(9, 6);
        whole.Put(1, 1); whole.Put(3, 4); whole.Put(0, 1);
        whole.Put(0, 1); whole.Put(2, 6); whole.Put(0b101, 3);
        const std::vector<u8> kept = whole.Octets();
        u16 ofs = 0;
        const u8 slot = rr_StoreGMa2(&servP, kept.data(), whole.Size(), &ofs, 4);
        ASSERT_NE(slot, RR_NO_SLOT);
        rr_BuildGMa2(&servP, &servP.GMa[slot], servP.GMa[slot].RawGMa);
        ASSERT_EQ(ListOf(servP.GMa[slot]), (Arfcns{10, 30}));

        struct Case {
            const char* what;
            std::vector<u8> octets;
            u16 bits;
        };
        // Each case breaks off in a different field. 0xFF 0xFF holds the HSN and two RFL numbers
        // in exactly 16 bits, with no closing 0; length 63 announces 64 bitmap bits where two
        // remain; 5 bits are too few for the 6-bit HSN.
        for (const Case& c : {Case{"RFL numbers running on", {0xFF, 0xFF}, 16},
                              Case{"an ARFCN index list running on", {0x25, 0xFF, 0xFF}, 24},   // HSN 9, 0, 1, 1, ...
                              Case{"a bitmap longer than the rest", {0x24, 0xFC}, 16},           // HSN 9, 0, 0, length 63
                              Case{"the HSN alone", {0x24}, 5}}) {
            SCOPED_TRACE(c.what);
            const std::vector<u8> octets(c.octets.begin(), c.octets.end());
            u16 skipped = 0;
            EXPECT_FALSE(rr_SkipGMa(octets.data(), c.bits, &skipped));
            // An offset beyond the message's length marks the cut IE, and rr_StoreGMa2 leaves the
            // same offset behind.
            EXPECT_GT(skipped, c.bits);
            ofs = 0;
            // The cut IE carries number 4, which is already stored, so a store that released the
            // old slot before checking the new IE would lose {10, 30}.
            EXPECT_EQ(rr_StoreGMa2(&servP, octets.data(), c.bits, &ofs, 4), RR_NO_SLOT);
            EXPECT_EQ(ofs, skipped);
            EXPECT_EQ(rr_FindGMa(&servP, 4), slot);
            EXPECT_EQ(ListOf(servP.GMa[slot]), (Arfcns{10, 30}));
        }
        rr_FreeGMaRfl(&servP);
    });
}

TEST(GprsMa, AFrequencyListThatDoesNotDecodeCountsAsEmpty)
{
    RunOnKernel([] {
        // The last octet covers ARFCNs 1 to 8, so the lowest bit of the one before it is ARFCN 9.
        const u8 bitMap0[16] = {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00};  // ARFCN 9
        u16 out[RR_MAX_FRQ];
        u16 ofs = 0;
        EXPECT_EQ(rr_StoreFrqList2(bitMap0, &ofs, out, 128), 1);
        EXPECT_EQ(out[0], 9);
        EXPECT_EQ(ofs, 128);
        const u8 tooShort[1] = {0x80};
        ofs = 0;
        // The failure shows as a count of 0, not as a negative value, and the offset still moves
        // over all 5 bits, so reading can go on behind the list.
        EXPECT_EQ(rr_StoreFrqList2(tooShort, &ofs, out, 5), 0);
        EXPECT_EQ(ofs, 5);
    });
}

}  // namespace
