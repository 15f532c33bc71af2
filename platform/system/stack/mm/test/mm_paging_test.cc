// The paging check: identities of PAGING REQUEST TYPE 1, 2 and 3 and PACKET PAGING REQUEST
// matched against a SIM's IMSI, TMSI, P-TMSI and previous P-TMSI, on captured blocks whose
// identities libosmocore reads, on built edge cases, and on mangled blocks; and the pre-handler
// that turns an addressed paging into MM's own paging event.
#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gsm/gsm48.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "csn1.h"
#include "itf_mm.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_harness.h"
#include "rr_evt.h"

namespace {

using namespace mm_test;

Bytes Hex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == ' ') {
            --i;
            continue;
        }
        out.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A SIM known to MM: its IMSI (EF IMSI: length octet, then the identity), TMSI and P-TMSIs.
void SetSim(u32 sim, const Bytes& imsiEf, u32 tmsi = 0xFFFFFFFF, u32 ptmsi = 0xFFFFFFFF, u32 oldPtmsi = 0xFFFFFFFF)
{
    mm_Ctxt_t& ctx = mmCtx[sim];
    std::memset(ctx.mmsimIf.Imsi, 0, sizeof ctx.mmsimIf.Imsi);
    std::memcpy(ctx.mmsimIf.Imsi, imsiEf.data(), std::min(imsiEf.size(), sizeof ctx.mmsimIf.Imsi));
    const u32 words[3] = {tmsi, ptmsi, oldPtmsi};
    u8* dst[3] = {ctx.mmsimIf.Tmsi, ctx.mmsimIf.PTmsi, ctx.mmpCtx.OldPTmsi};
    for (int i = 0; i < 3; ++i) {
        for (int b = 0; b < 4; ++b) { dst[i][b] = static_cast<u8>(words[i] >> (24 - 8 * b)); }
    }
}

// EF IMSI of a digit string, through libosmocore's encoder.
Bytes ImsiEf(const char* digits)
{
    osmo_mobile_identity mi{};
    mi.type = GSM_MI_TYPE_IMSI;
    std::strncpy(mi.imsi, digits, sizeof mi.imsi - 1);
    u8 buf[16];
    const int len = osmo_mobile_identity_encode_buf(buf, sizeof buf, &mi, false);
    EXPECT_GT(len, 0);
    Bytes ef{static_cast<u8>(len)};
    ef.insert(ef.end(), buf, buf + len);
    return ef;
}

bool Check(u32 sim, const Bytes& block) { return mm_PagingCheckFun(sim, RR_PAGING_IND, block.data(), block.size(), 0); }

struct CorpusPaging {
    const char* id;
    Bytes block;
};
// The paging rows of the corpus of captured CCCH blocks, with tshark's reading of their identities.
const CorpusPaging kCorpusPagings[] = {
    // RRC-010 (libosmo-gprs, ccch_pag_req_1): IMSI 262420000000423, both packet page indications.
    {"RRC-010", Hex("31062100082926240000004032272b2b2b2b2b2b2b2b2b")},
    // RRC-011 (osmocom-bb, Paging Request Type 1 fill): identity type 0, no identity.
    {"RRC-011", Hex("1506210001f02b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b")},
    // RRC-013 (pycrate, paging req type 3): TMSIs 896311147, 4058028297, 4282394745, 3643818857.
    {"RRC-013", Hex("4d0624a0356c9f6bf1e09909ff402879d9304369d32b2b")},
};

TEST(MmPagingCheck, CapturedPagingsAddressTheSimsTheirIdentitiesName)
{
    for (const CorpusPaging& p : kCorpusPagings) {
        SCOPED_TRACE(p.id);
        const Bytes& b = p.block;
        std::vector<std::pair<Bytes, u32>> addressed;   // {EF IMSI, TMSI} of a SIM the paging names
        if (b[2] == 0x21) {
            // The first identity, as libosmocore reads it.
            osmo_mobile_identity mi{};
            const int rc = osmo_mobile_identity_decode(&mi, &b[5], b[4], false);
            if (rc == 0 && mi.type == GSM_MI_TYPE_IMSI) { addressed.push_back({ImsiEf(mi.imsi), 0xFFFFFFFF}); }
            if (rc == 0 && mi.type == GSM_MI_TYPE_TMSI) { addressed.push_back({ImsiEf("001010000000009"), mi.tmsi}); }
        } else {
            for (int i = 0; i < 4; ++i) {   // PAGING REQUEST TYPE 3: four TMSIs (tshark: gsm_a.tmsi)
                const u32 tmsi = static_cast<u32>(b[4 + 4 * i] << 24 | b[5 + 4 * i] << 16 | b[6 + 4 * i] << 8 | b[7 + 4 * i]);
                addressed.push_back({ImsiEf("001010000000009"), tmsi});
            }
        }
        for (const auto& [imsi, tmsi] : addressed) {
            SetSim(1, imsi, tmsi);
            EXPECT_TRUE(Check(1, b));
            SetSim(1, ImsiEf("001010000000008"), tmsi ^ 1);
            EXPECT_FALSE(Check(1, b)) << "another SIM";
        }
        if (addressed.empty()) {
            SetSim(1, ImsiEf("001010000000008"), 0x01F02B2B);
            EXPECT_FALSE(Check(1, b)) << "a paging without identity addresses nobody";
        }
    }
}

TEST(MmPagingCheck, BuiltPagingsMatchAsTheirIdentitiesSay)
{
    const Bytes ours = ImsiEf("001010123456789");   // 08 09 10 10 10 32 54 76 98
    const u32 tmsi = 0x0980AD8A;
    struct Case {
        const char* what;
        std::string block;
        bool cs;
        u32 ptmsi = 0xFFFFFFFF, old = 0xFFFFFFFF;
    } cases[] = {
        {"P1 with our IMSI", "2106210008 0910101032547698 2b2b2b2b2b2b2b2b2b", true},
        {"P1 with our TMSI second", "4106210005 f40102030417 05f40980ad8a 2b2b2b2b2b2b2b", true},
        {"P1 whose first rest octet is 0x17 just past the pseudo length",
         "2506210005 f401020304 1705f40980ad8a 2b2b2b2b2b2b2b", false},
        {"P2 with our TMSI second", "2d062200 01020304 0980ad8a 2b2b2b2b2b2b2b2b2b2b2b", true},
        {"P2 with our IMSI third", "3d062200 01020304 05060708 1708 0910101032547698 2b", true},
        {"P2 with 0x17 as first rest octet", "2d062200 01020304 05060708 1708 0910101032547698 2b", false},
        {"P3 with our TMSI fourth", "4d062400 01020304 05060708 090a0b0c 0980ad8a 2b2b2b", true},
        {"P1 with the previous P-TMSI", "2106210005 f4aabbccdd 2b2b2b2b2b2b2b2b2b2b2b2b2b", false, 0x11223344,
         0xAABBCCDD},
        {"P1 with the P-TMSI", "2106210005 f4aabbccdd 2b2b2b2b2b2b2b2b2b2b2b2b2b", false, 0xAABBCCDD},
        {"an IMSI one digit longer", "2506210009 091010103254769801 2b2b2b2b2b2b2b2b", false},
        {"unknown message type", "2106250008 0910101032547698 2b2b2b2b2b2b2b2b2b", false},
        {"identity cut by the block end", "21062100 08091010", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetSim(0, ours, tmsi, c.ptmsi, c.old);
        std::string hex = c.block;
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        const bool packet = c.ptmsi != 0xFFFFFFFF || c.old != 0xFFFFFFFF;
        EXPECT_EQ(Check(0, Hex(hex)), c.cs || packet);
    }
}

TEST(MmPagingCheck, PacketPagingsNeedAnUpdatedRoutingAreaNoGmmProcedureAndDecodeBesideABusySharedContext)
{
    // PACKET PAGING REQUEST (TS 44.060 11.2.10): message type 100010, page mode 00, no
    // persistence level, no NLN, one page for a TBF with P-TMSI 0xAABBCCDD, no more, padding.
    const Bytes block = {0x88, 0x25, 0x55, 0xDE, 0x66, 0xEB, 0x2B, 0x2B, 0x2B};
    SetSim(1, ImsiEf("001010123456789"), 0x01020304, 0xAABBCCDD);
    mm_Ctxt_t& ctx = mmCtx[1];
    const u8 rai[6] = {0x00, 0xF1, 0x10, 0x00, 0x01, 0x07};
    std::memcpy(ctx.mmsimIf.RAI, rai, 6);
    std::memcpy(ctx.CellInd.Lai, rai, 5);
    ctx.CellInd.Rac = 7;
    struct Case {
        const char* what;
        u8 status;
        u8 rac;
        bool addressed;
    } cases[] = {
        {"updated, same routing area", MM_RAUP_UPDATED, 7, true},
        {"routing area update status 1", MM_RAUP_NOT_UPDATED, 7, false},
        {"another routing area", MM_RAUP_UPDATED, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx.mmsimIf.RAUpStatus = c.status;
        ctx.CellInd.Rac = c.rac;
        EXPECT_EQ(mm_PagingCheckFun(1, RR_PPAGING_IND, block.data(), block.size(), 0), c.addressed);
    }
    // While GMM's routing area update or attach runs, the page waits for the network's next one.
    ctx.CellInd.Rac = 7;
    ctx.mmsimIf.RAUpStatus = MM_RAUP_UPDATED;
    for (const u8 proc : {MMP_CUR_PROC_RAU, MMP_CUR_PROC_ATTACH}) {
        ctx.mmpCtx.CurProc = proc;
        EXPECT_FALSE(mm_PagingCheckFun(1, RR_PPAGING_IND, block.data(), block.size(), 0)) << "procedure " << int(proc);
    }
    ctx.mmpCtx.CurProc = MMP_CUR_PROC_NONE;
    // The check RR runs in its own task decodes on a context of its own: a run of MM or CC on
    // the shared one, interrupted, neither stops it nor is disturbed by it.
    ctx.CellInd.Rac = 7;
    ctx.mmsimIf.RAUpStatus = MM_RAUP_UPDATED;
    DataCSN1Context.Busy = true;
    EXPECT_TRUE(mm_PagingCheckFun(1, RR_PPAGING_IND, block.data(), block.size(), 0));
    EXPECT_TRUE(DataCSN1Context.Busy);
    DataCSN1Context.Busy = false;
}

TEST(MmPagingCheck, MangledPagingsOfEveryIdentityLengthNeverReadPastTheBlock)
{
    std::mt19937 rng(42);
    SetSim(0, ImsiEf("001010123456789"), 0x0980AD8A, 0xAABBCCDD);
    for (int round = 0; round < 20000; ++round) {
        const size_t len = rng() % 24;
        Bytes block(len);
        for (u8& b : block) { b = static_cast<u8>(rng()); }
        if (len > 4) {
            const u8 types[] = {0x21, 0x22, 0x24};
            block[2] = types[rng() % 3];
            block[4] = static_cast<u8>(rng() % 16);   // identity lengths 0 to 15
        }
        // Exactly the octets given: ASan sees any read beyond.
        auto exact = std::make_unique<u8[]>(len == 0 ? 1 : len);
        if (len != 0) { std::memcpy(exact.get(), block.data(), len); }
        (void)mm_PagingCheckFun(0, RR_PAGING_IND, exact.get(), static_cast<u16>(len), 0);
        (void)mm_PagingCheckFun(0, RR_PPAGING_IND, exact.get(), static_cast<u16>(len), static_cast<u16>(rng() % 16));
    }
    EXPECT_FALSE(mm_PagingCheckFun(2, RR_PAGING_IND, nullptr, 0, 0)) << "no third SIM";
}

// A cell indication for LAI 001-01 LAC 1, RAC 7, network mode II, normal service with GPRS.
Bytes CellInd() { return {0x20, 0, 5, 0, 10, 0x00, 0xF1, 0x10, 0x00, 0x01, 7, 1, 0x33, 0x19, 0xA2, 0, 0, 0x82}; }

TEST(MmPagingInd, AnAddressedPagingBecomesMmsOwnPagingEventOrIsDropped)
{
    RunMm([] {
        Post(MM_MBX, RR_CELL_IND, 0, CellInd());
        Sleep(50);
        TakeRan();
        Take(MM_RR_MBX);
        mm_Ctxt_t& ctx = mmCtx[0];
        ctx.mmcCtx.Flags = 0;
        SetSim(0, ImsiEf("001010123456789"), 0x0980AD8A, 0x11223344, 0xAABBCCDD);
        const u8 rai[6] = {0x00, 0xF1, 0x10, 0x00, 0x01, 0x07};
        std::memcpy(ctx.mmsimIf.Lai, rai, 5);
        std::memcpy(ctx.mmsimIf.RAI, rai, 6);
        ctx.mmsimIf.SimStatus = MM_SIM_VALID_CS | MM_SIM_READ;
        ctx.mmsimIf.RAUpStatus = MM_RAUP_UPDATED;
        const Bytes byTmsi = Hex("2106210005f40980ad8a2b2b2b2b2b2b2b2b2b2b2b2b2b");
        const Bytes byOldPtmsi = Hex("2106210005f4aabbccdd2b2b2b2b2b2b2b2b2b2b2b2b2b");
        ctx.mmsimIf.LocUpStatus = MM_LOCUP_NOT_UPDATED;
        Post(MM_MBX, RR_PAGING_IND, 0, Il(byTmsi, 0));
        Sleep(50);
        EXPECT_TRUE(TakeRan().empty()) << "a CS paging while not updated is dropped";
        ctx.mmsimIf.LocUpStatus = MM_LOCUP_UPDATED;
        Post(MM_MBX, RR_PAGING_IND, 0, Il(byTmsi, 0));
        Post(MM_MBX, RR_PAGING_IND, 0, Il(byOldPtmsi, 0));
        Sleep(50);
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"mmc_0_Fsm", 0, "MMC_SELF_PAGING"}, {"mmp_0_Fsm", 0, "MMP_SELF_PAGING"}}));
        ctx.mmcCtx.Flags = MMC_FLAG_STOPPED;
        Post(MM_MBX, RR_PAGING_IND, 0, Il(byTmsi, 0));
        Sleep(50);
        EXPECT_TRUE(TakeRan().empty()) << "a stopped stack takes no paging";
    });
}

}  // namespace
