// System information in the "RR" task: BCCH blocks from the layer-1 double become the serving
// cell's records, received bits and status bits, and the reading schedule reaches layer 1's
// mailbox. RR's cell machine is not built: the harness's machine stores each RRI_SYSINFO_IND
// as the cell machine does.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "itf_il.h"
#include "itf_l1.h"
#include "rr_bcch_sched.h"
#include "rr_bit_writer.h"
#include "rr_evt.h"
#include "rr_gma.h"
#include "rr_harness.h"
#include "rr_l1_cfg.h"
#include "rr_ncell_lists.h"
#include "rr_si.h"
#include "rr_si_fields.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "sxr_mem.h"

namespace {

using namespace rr_test;

constexpr u16 kServing = 0x20;
constexpr u16 kOther = 0x33;

// Each pair of digits becomes one octet, so "5506" gives 0x55, 0x06. The loop needs two digits
// left, so an odd last digit is dropped. Text that is not hexadecimal makes std::stoul throw.
Bytes Hex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) { out.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16))); }
    return out;
}

// The block as layer 1 gives it: read on the BCCH of `arfcn` at frame number `fn`.
void PostBlock(const Bytes& block, u32 fn = 51 * 2, u16 arfcn = kServing)
{
    // The header starts zeroed, then the ARFCN goes in low octet first: 0x20 becomes 0x20, 0x00.
    // The frame number is copied at the offset of Timestamp, so that field follows the structure's
    // own layout. The default frame, 102, is 51 * 2 and so falls in the multiframe with TC 2.
    Bytes hdr(IL_HDR_SIZE, 0);
    hdr[0] = static_cast<u8>(arfcn);
    hdr[1] = static_cast<u8>(arfcn >> 8);
    hdr[2] = 1;   // BCCH
    std::memcpy(&hdr[offsetof(l1_DataInd_t, Timestamp)], &fn, sizeof fn);
    Post(RR_TASK_MBX, L1_DATA_IND, 0, Il(hdr, block));
    // RR handles the message in its own task. The pause gives it time to store the block before
    // the caller looks at the records.
    Sleep(5);
}

// These three references are usable only inside WithServingCell, which sets MainCell before the
// scenario and clears it afterwards.
rr_Cell_t& Serving() { return *rr_Data[0].MainCell; }
rr_ServPar_t& ServP() { return *rr_Data[0].MainCell->ServP; }
rr_ReselPar_t& ReselP() { return *rr_Data[0].MainCell->ReselP; }

// The L1_BCCH_REQ messages layer 1 received.
std::vector<l1_BcchReq_t> BcchReqs()
{
    // Taking the mailbox empties it, so each call returns the requests sent since the last take,
    // and other kinds of message are lost with it. A test that wants both must take the mailbox
    // itself.
    std::vector<l1_BcchReq_t> out;
    for (const Got& g : Take(RR_L1_MBX)) {
        if (g.id != L1_BCCH_REQ || g.body.size() < sizeof(l1_BcchReq_t)) { continue; }
        l1_BcchReq_t r;
        // The body is a plain octet vector, so the request is copied into a proper structure
        // instead of being read in place through a cast pointer.
        std::memcpy(&r, g.body.data(), sizeof r);
        out.push_back(r);
    }
    return out;
}

// Runs `scenario` with a serving cell on kServing (SIM 0), a candidate on kOther, and the cell
// machine storing every system information it takes.
void WithServingCell(const std::function<void()>& scenario, u8 bands = RR_BAND_LIST_DEFAULT)
{
    // The lambda handed to RunRr captures nothing, so these statics carry the scenario and the
    // band list into it. The pointer refers to the caller's function object, which lives until
    // this call returns.
    static const std::function<void()>* body;
    static u8 bandList;
    body = &scenario;
    bandList = bands;
    RunRr([] {
        // This candidate is what the tests later find as ScanCell[0].
        AddCells({kOther});
        rr_SelectSim(0);
        rr_Data_t& ctx = rr_Data[0];
        // The band list must be in place before the first block: with P-GSM alone, for example,
        // the EXT-IND of SI2 is not taken over.
        ctx.BandList = bandList;
        ctx.MainCell = rri_NewCell(TRUE, kServing, 60, 255, TRUE);
        rri_RstBcchSch(ctx.MainCell);
        rri_PrepCompleteBcch(ctx.MainCell);
        g_onRun = [] {
            if (pRRCtx->IEvtDsc->Id == RRI_SYSINFO_IND) { rri_StoreInfo(); }
        };
        (*body)();
        // A failing ASSERT in a scenario returns from the scenario's lambda only, so this clean-up
        // still runs and the next test starts without this cell, allocation or neighbour list.
        rr_SelectSim(0);
        rri_FreeCell(ctx.MainCell);
        ctx.MainCell = nullptr;
        // The allocation is freed through a local copy of the pointer, and only when there is one.
        // Resetting the whole record afterwards leaves no stale pointer or count behind.
        void* ca = ctx.Ca.ArfcnL;
        if (ca != nullptr) { _sxr_HFree(&ca); }
        ctx.Ca = rr_CaL_t{};
        rri_FreeGsmNCellL();
        rri_FreeSi2QInstances();
        g_onRun = nullptr;
        task_bench::Received().clear();
    });
}

// The tag includes the key's closing quote, so a key never matches a longer one that begins with
// it. A missing key gives "?", which the caller uses to skip a stored field that the reading does
// not name.
std::string Json(const std::string& json, const std::string& key)
{
    const std::string tag = "\"" + key + "\":\"";
    const size_t at = json.find(tag);
    if (at == std::string::npos) { return "?"; }
    return json.substr(at + tag.size(), json.find('"', at + tag.size()) - at - tag.size());
}

// All rows go to the same serving cell, so its records build up from row to row. After each block
// only the fields named in that row's reading are compared, and the final checks look at the sum
// of all the blocks.
TEST(RrSi, RealSystemInformationReadsAsTsharkReadsIt)
{
    // Corpus rows (si.tsv) with the fields tshark 4.0 gives; each checked against what RR stored.
    struct Row {
        const char* id;
        const char* hex;
        const char* tshark;   // "key":"value" pairs of tshark's reading
    };
    static const Row rows[] = {
        {"SI-003", "5506198fb38000000000000000000000000000e504002b",
         R"("gsm_a.rr.max_retrans":"3","gsm_a.rr.tx_integer":"9","gsm_a.rr.cell_barr_access":"0","gsm_a.rr.re":"1","gsm_a.rr.acc":"0x0400")"},
        {"SI-007", "59061a9b3200c69087e0000000000000000000ffb90000",
         R"("gsm_a.rr.ext_ind":"0","gsm_a.rr.ba_ind":"1","gsm_a.rr.ncc_permitted":"0xff","gsm_a.rr.max_retrans":"2","gsm_a.rr.tx_integer":"14","gsm_a.rr.re":"1","gsm_a.rr.acc":"0x0000")"},
        {"SI-022", "49061b000062f22404d2490301275d40e50400392b2b2b",
         R"("gsm_a.rr.mscr":"0","gsm_a.rr.att":"1","gsm_a.rr.bs_ag_blks_res":"1","gsm_a.rr.ccch_conf":"1","gsm_a.rr.bs_pa_mfrms":"5","gsm_a.rr.t3212":"1","gsm_a.rr.pwrc":"0","gsm_a.rr.dtx_bcch":"2","gsm_a.rr.radio_link_timeout":"7","gsm_a.rr.cell_reselect_hyst":"2","gsm_a.rr.ms_txpwr_max_cch":"29","gsm_a.rr.acs":"0","gsm_a.rr.neci":"1","gsm_a.rr.rxlev_access_min":"0","gsm_a.rr.max_retrans":"3","gsm_a.rr.tx_integer":"9","gsm_a.rr.acc":"0x0400","gsm_a.rr.early_classmark_sending":"1","gsm_a.rr.gprs_indicator":"0","gsm_a.rr.si2quater_indicator":"0")"},
        {"SI-024", "31061c62f22404d25d40e504002b2b2b2b2b2b2b2b2b2b",
         R"("gsm_a.rr.ms_txpwr_max_cch":"29","gsm_a.rr.acs":"0","gsm_a.rr.rxlev_access_min":"0","gsm_a.rr.max_retrans":"3","gsm_a.rr.tx_integer":"9","gsm_a.rr.acc":"0x0400","gsm_a.rr.gprs_indicator":"0")"},
        {"SI-004", "01060080005847eb4a93f51a298a16ab2b2b2b2b2b2b2b",
         R"("gsm_a.rr.bcch_change_mark":"0","gsm_a.rr.rac":"1","gsm_a.rr.spgc_ccch_sup":"0","gsm_a.rr.priority_access_thr":"6","gsm_a.rr.network_control_order":"0","gsm_a.rr.nmo":"1","gsm_a.rr.access_burst_type":"0","gsm_a.rr.control_ack_type":"1","gsm_a.rr.bs_cv_max":"6","gsm_a.rr.pan_dec":"1","gsm_a.rr.pan_inc":"2","gsm_a.rr.pan_max":"4","gsm_a.rr.alpha":"10","gsm_a.rr.t_avg_w":"12","gsm_a.rr.t_avg_t":"10","gsm_a.rr.pc_meas_chan":"0","gsm_a.rr.n_avg_i":"2","gsm_a.rr.sgsnr":"1")"},
    };
    WithServingCell([] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.id);
            PostBlock(Hex(row.hex));
            const std::string t = row.tshark;
            const rr_ServPar_t& s = ServP();
            const rr_ReselPar_t& r = ReselP();
            // Every field tshark named is compared with the record that holds it.
            const auto stored = SiFieldsStored(s, r);
            int compared = 0;
            for (const auto& [key, value] : stored) {
                const std::string v = Json(t, key);
                if (v == "?") { continue; }
                ++compared;
                // Base 0 lets strtol take both notations found in the readings: "14" is decimal
                // and "0xff" hexadecimal.
                EXPECT_EQ(std::strtol(v.c_str(), nullptr, 0), value) << key << " " << v;
            }
            // The access classes are stored as two octets, so they are checked apart from the
            // table of single fields: 0x04 and 0x00 join to 0x0400.
            if (t.find("\"gsm_a.rr.acc\"") != std::string::npos) {
                ++compared;
                EXPECT_EQ(std::strtol(Json(t, "gsm_a.rr.acc").c_str(), nullptr, 16), s.Ac[0] << 8 | s.Ac[1]);
            }
            // Each pair in the reading holds exactly one colon, so the count of colons is the
            // count of fields. SI-003 has five: four found through the stored fields and the
            // access classes. A field tshark names but nothing here compares therefore fails the
            // test instead of being passed over.
            EXPECT_EQ(compared, std::count(t.begin(), t.end(), ':'));
        }
        EXPECT_EQ(ReselP().Lai[0], 0x62);   // SI-022 and SI-024: MCC 262, MNC 42, LAC 0x04d2
        EXPECT_EQ(ReselP().Lai[3], 0x04);
        EXPECT_EQ(ReselP().Lai[4], 0xD2);
        EXPECT_EQ(Serving().RecInfo & 0x17F, 0x17Fu) << "SI1, SI2, SI3, SI4 and SI13 all counted";
    });
}

// A neighbour description in bit map 0 format: EXT-IND, BA-IND and the ARFCNs (1 to 124).
Bytes Ncd(bool ext, bool ba, std::initializer_list<u16> arfcns)
{
    // ARFCN n sits at bit 4 + (124 - n), counted from the top of the first octet. 124 takes bit 4,
    // mask 0x08 of octet 0; 10 takes bit 118, mask 0x02 of octet 14; 1 takes the last bit of octet
    // 15. An ARFCN of 0 would land in octet 16, past the array, so the caller must keep to 1 to
    // 124.
    Bytes d(16, 0);
    d[0] = static_cast<u8>((ext ? 0x20 : 0) | (ba ? 0x10 : 0));
    for (u16 n : arfcns) {
        const unsigned p = 4 + (124 - n);
        d[p / 8] |= static_cast<u8>(0x80 >> (p % 8));
    }
    return d;
}

Bytes Block(const Bytes& head, const Bytes& body, const Bytes& tail = {})
{
    // The resize pads with 0x2B, the filling of unused rest octets, but would also cut a longer
    // block. SI2 fills the block exactly with 3 + 16 + 4 octets; SI2bis leaves one octet of
    // padding.
    Bytes b = head;
    b.insert(b.end(), body.begin(), body.end());
    b.insert(b.end(), tail.begin(), tail.end());
    b.resize(RR_SI_BLOCK_LEN, 0x2B);
    return b;
}

Bytes Si2(bool ext, bool ba, std::initializer_list<u16> arfcns)
{
    // After the neighbour description come the NCC permitted octet, 0xFF, and three octets of RACH
    // control. SI2bis has the RACH control without the NCC octet, and SI2ter has neither.
    return Block({0x59, 0x06, 0x1A}, Ncd(ext, ba, arfcns), {0xFF, 0xE5, 0x04, 0x00});
}
Bytes Si2bis(bool ba, std::initializer_list<u16> arfcns)
{
    return Block({0x55, 0x06, 0x02}, Ncd(true, ba, arfcns), {0xE5, 0x04, 0x00});
}
Bytes Si2ter(bool ba, std::initializer_list<u16> arfcns) { return Block({0x01, 0x06, 0x03}, Ncd(false, ba, arfcns)); }

// Rest octets written over the padding: H and L are told from the padding at their position.
class RestOctets {
public:
    // `octet` counts from 0 at the start of the block, so 13 starts writing at bit 104. The writer
    // keeps a pointer into the block, which must outlive this object and must not be resized
    // meanwhile.
    RestOctets(Bytes& block, u16 octet) : w_(block.data(), static_cast<u16>(block.size()), octet * 8) {}
    RestOctets& H() { return Lh(true); }
    RestOctets& L() { return Lh(false); }
    RestOctets& Put(u32 v, u8 bits)
    {
        w_.Put(v, bits);
        return *this;
    }

private:
    RestOctets& Lh(bool high)
    {
        // The padding 0x2B is 00101011. At the first bit of an octet it is 0, so L writes 0 and H
        // writes 1; at the third bit it is 1, so L writes 1 and H writes 0. The position is read
        // before the write, which moves it on.
        const u32 pad = (0x2Bu >> (7 - w_.Pos() % 8)) & 1u;
        w_.Put(high ? pad ^ 1u : pad, 1);
        return *this;
    }
    RrBitWriter w_;
};

const char* const kSi3 = "49061b000062f22404d2490301275d40e50400392b2b2b";   // SI-022
const char* const kSi4 = "31061c62f22404d25d40e504002b2b2b2b2b2b2b2b2b2b";   // SI-024
const char* const kSi13 = "01060080005847eb4a93f51a298a16ab2b2b2b2b2b2b2b";  // SI-004

TEST(RrSi, TheReadingScheduleFollowsWhatTheSystemInformationAnnounces)
{
    WithServingCell([] {
        // SI3 announcing SI2quater at position 0 on a cell with EXT-IND: TC 4, 64 reads.
        ServP().ExtInd = TRUE;
        Bytes si3 = Hex(kSi3);
        // Octet 19 goes from 0x39 to 0x38. Its last bit is the SI2quater indicator, where the
        // padding has 1, so a 0 there reads as H. The position bit that follows is the leading 0
        // of the next octet, 0x2B.
        si3[19] = 0x38;
        Take(RR_L1_MBX);
        PostBlock(si3);
        std::vector<l1_BcchReq_t> reqs = BcchReqs();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].Arfcn, kServing);
        EXPECT_EQ(reqs[0].Tn, 0);
        // Bit n of the map stands for TC n, so 0x10 asks for TC 4 alone, and the count for that TC
        // is found at index 4.
        EXPECT_EQ(reqs[0].TcBitMap[0], 0x10);
        EXPECT_EQ(reqs[0].TcBitMap[1], 0);
        EXPECT_EQ(reqs[0].TcCnt[0][4], 64);
        PostBlock(si3);
        EXPECT_TRUE(BcchReqs().empty()) << "nothing new announced, nothing asked";

        // BCCH_CHANGE_MARK 2, then 3 with SI_CHANGE_FIELD 3: SI3, SI4, SI7 and SI8 only.
        Bytes si13 = Hex(kSi13);
        // The octet holds the H bit, three bits of change mark and four of change field: mark 2
        // with field 0 gives 0xA0. This is the starting mark against which the next two blocks are
        // measured.
        si13[3] = 0x80 | 2 << 4;
        PostBlock(si13);
        EXPECT_TRUE(BcchReqs().empty());
        si13[3] = 0x80 | 3 << 4 | 3;
        PostBlock(si13);
        reqs = BcchReqs();
        ASSERT_EQ(reqs.size(), 1u);
        // 0xCC is TC 2, 3, 6 and 7, where SI3 and SI4 are sent. The second map covers the extended
        // BCCH, where 0x88 is TC 3 and 7 for SI8 and SI7.
        EXPECT_EQ(reqs[0].TcBitMap[0], 0xCC);
        EXPECT_EQ(reqs[0].TcBitMap[1], 0x88);
        // A step of two: everything again.
        si13[3] = 0x80 | 5 << 4 | 3;
        // Mark 5 after mark 3 means a change was missed, so the change field, still 3, describes
        // only the latest one and cannot limit what is read again.
        PostBlock(si13);
        reqs = BcchReqs();
        ASSERT_FALSE(reqs.empty());
        // 0xCF is TC 0 to 3, 6 and 7, the places of SI1 to SI4. TC 4 and 5 are masked out of the
        // comparison. The last request is the one checked, since more than one may have gone out.
        EXPECT_EQ(reqs.back().TcBitMap[0] & 0xCF, 0xCF);
        EXPECT_EQ(Serving().RcvSi & ~RR_SI13, 0u);

        // The refresh of a cell without SI13 asks SI1 to SI4 again.
        rr_SelectSim(0);
        ASSERT_EQ(ReselP().Si13Pos, 255);
        // Every type is marked as received first, so that the zero expected below can only come
        // from the refresh.
        Serving().RcvSi = RR_SI_ALL;
        rri_RefreshBcchCfg();
        Sleep(5);
        reqs = BcchReqs();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].TcBitMap[0] & 0xCF, 0xCF);
        EXPECT_EQ(Serving().RcvSi, 0u);
    });
}

// Every way RR stops layer 1's BCCH reading (an immediate assignment, a PRACH access, the move
// to the PBCCH) leaves nothing asked of it: the next request goes even where it equals the last.
TEST(RrSi, AReadingAskedAgainAfterTheBcchWasStoppedIsSent)
{
    WithServingCell([] {
        rr_SelectSim(0);
        Take(RR_L1_MBX);
        // The same information is asked for twice with a stop between. Without the clearing of
        // ReqTc by the stop, the second request would equal the one on record and would not be
        // sent, leaving one message instead of two.
        rri_TcInfo_t si3{};
        rri_SetNeedTcInfo(&si3, RR_SI3);
        rri_SendL1BcchCfg(&si3);
        rr_StopL1Chans(RR_L1_CH_BCCH);
        EXPECT_EQ(ServP().ReqTc[0], 0) << "layer 1 reads nothing once its BCCH is stopped";
        rri_SendL1BcchCfg(&si3);
        Sleep(5);
        const std::vector<l1_BcchReq_t> reqs = BcchReqs();
        ASSERT_EQ(reqs.size(), 2u) << "the same reading asked again after the stop";
        EXPECT_EQ(reqs[1].TcBitMap[0], si3.Tc[0]);
    });
}

TEST(RrSi, NeighbourDescriptionsFillTheSubListsAndANewBaIndInvalidatesTheOthers)
{
    WithServingCell([] {
        TakeRan();
        PostBlock(Si2(true, false, {10, 5}));
        PostBlock(Si2bis(false, {7}));
        PostBlock(Si2ter(false, {3}));
        // `s` refers to the live record, not a copy, so the checks after the second SI2 see its
        // new contents.
        const rr_ServPar_t& s = ServP();
        EXPECT_EQ(s.BaRec, 7);
        ASSERT_EQ(s.SubBaL[0].Nb, 2);
        // The ARFCNs come out in ascending order, 5 then 10, although the bit map runs from 124
        // down and the test names 10 first.
        EXPECT_EQ(s.SubBaL[0].ArfcnL[0], 5);
        EXPECT_EQ(s.SubBaL[0].ArfcnL[1], 10);
        ASSERT_EQ(s.SubBaL[1].Nb, 1);
        EXPECT_EQ(s.SubBaL[1].ArfcnL[0], 7);
        EXPECT_EQ(s.SubBaL[2].ArfcnL[0], 3);
        EXPECT_TRUE(s.ExtInd);
        EXPECT_NE(Serving().RecInfo & RR_REC_NCELL, 0u);
        bool complete = false;
        for (const Ran& r : TakeRan()) { complete = complete || r.event == "RR_BA_COMPLETE"; }
        EXPECT_TRUE(complete) << "SI2 and SI2bis in: the BA list can be built";

        // A new BA-IND in SI2: SI2bis and SI2ter count as not received.
        PostBlock(Si2(true, true, {10, 5}));
        EXPECT_EQ(s.BaRec, 1);
        EXPECT_EQ(Serving().RcvSi & (RR_SI2BIS | RR_SI2TER), 0u);
        EXPECT_EQ(s.BaInd, 1);
    });
    // With only P-GSM enabled, EXT-IND is never taken over.
    WithServingCell(
        [] {
            PostBlock(Si2(true, false, {10}));
            EXPECT_FALSE(ServP().ExtInd);
            EXPECT_NE(Serving().RecInfo & RR_REC_NCELL, 0u);
        },
        RR_BAND_900P);
}

TEST(RrSi, Si4WithAcsOneSkipsTheSelectionParametersButReadsWhatFollows)
{
    WithServingCell([] {
        Bytes si4 = Hex(kSi4);
        si4[9] |= 0x80;   // ACS
        // In order: the selection parameters (a cell bar bit of 1, reselect offset 63, temporary
        // offset 7, penalty time 10), power offset 3, then the GPRS part with RA colour 5 and SI13
        // position 0. With ACS set the first group must still be walked bit by bit, or the power
        // offset and the colour would be read from the wrong place.
        RestOctets(si4, 13).H().Put(1, 1).Put(63, 6).Put(7, 3).Put(10, 5).H().Put(3, 2).H().Put(5, 3).Put(0, 1);
        PostBlock(si4);
        const rr_ReselPar_t& r = ReselP();
        EXPECT_EQ(r.Acs, 1);
        EXPECT_EQ(r.Cro, 0) << "selection parameters skipped";
        // The power offset is coded in steps of 2 dB, so 3 is stored as 6. The penalty time
        // checked further down is in steps of 20 seconds starting at 20: code 10 gives (10 + 1) *
        // 20 = 220.
        EXPECT_EQ(r.PowerOffset, 6);
        EXPECT_EQ(r.RaColour, 5);
        EXPECT_EQ(r.Si13Pos, 0);
        EXPECT_NE(Serving().RecInfo & RR_REC_RESEL_RO, 0u);
        // Without ACS the same rest octets are stored.
        si4[9] &= 0x7F;
        PostBlock(si4);
        EXPECT_EQ(r.Cro, 63);
        EXPECT_EQ(r.TmpOffset, 7);
        EXPECT_EQ(r.PenaltyDur, 220);
    });
}

TEST(RrSi, Si1BandIndicatorFor1900WhileDcsIsEnabledSwitchesTheBands)
{
    WithServingCell([] {
        Bytes si1 = Hex("55061900000000000000000001c00001ff80007900002b");   // SI-002
        Take(RR_L1_MBX);
        PostBlock(si1);
        EXPECT_EQ(rr_Data[0].BandList, RR_BAND_LIST_DEFAULT) << "band indicator 1800 on a DCS mobile";
        EXPECT_GT(rr_Data[0].Ca.Nb, 0);
        EXPECT_NE(Serving().RecInfo & RR_REC_SI1, 0u);
        // Only the second bit changes from the padding's 0x2B, which turns the band indicator from
        // L to H.
        si1[22] = 0x6B;   // NCH position L, band indicator H
        PostBlock(si1);
        EXPECT_EQ(rr_Data[0].BandList, 0xAC);
        int changes = 0;
        // Reading the system information also sends other messages to layer 1, so they are passed
        // over and the band change is counted: it must go out exactly once, with the new list in
        // its first octet.
        for (const Got& g : Take(RR_L1_MBX)) {
            if (g.id != L1_HIGBAND_CHANGE_REQ) { continue; }
            ++changes;
            EXPECT_EQ(g.At(0), 0xAC);
        }
        EXPECT_EQ(changes, 1);
    });
}

// SI2quater instance `idx` of `count` under change mark `mark`, instance 1 with two BSICs.
Bytes Si2q(u8 idx, u8 count, u8 mark = 0)
{
    // `count` is the index of the last instance, not how many there are: a count of 2 means
    // instances 0, 1 and 2. The first bit written is the BA-IND, 1, which the test later finds in
    // GsmNCellBaInd.
    Bytes b = Block({0x59, 0x06, 0x07}, {});
    RrBitWriter w(b.data(), static_cast<u16>(b.size()), 24);
    w.Put(1, 1), w.Put(0, 1), w.Put(mark, 1), w.Put(idx, 4), w.Put(count, 4);
    w.Put(0, 1), w.Put(0, 1);   // no measurement parameters, no real-time differences
    if (idx == 1) {
        // A list of BSICs with no start index, so it begins at BA index 0: 0x2D, then one more
        // BSIC. The 1 before 0x11 moves on to the next frequency, which is why the second entry is
        // expected at BA index 1.
        w.Put(1, 1), w.Put(0, 1), w.Put(0x2D, 6), w.Put(1, 7), w.Put(1, 1), w.Put(0x11, 6);
    } else {
        w.Put(0, 1);
    }
    w.Put(0, 3);
    return b;
}

TEST(RrSi, Si2quaterIsCompleteOnceEveryInstanceOfItsCountIsIn)
{
    WithServingCell([] {
        // Instance 5 lies beyond the count and the second instance 1 is a repeat; neither may
        // stand in for the missing instance 2. The repeat must not add its BSICs again either,
        // since exactly two neighbours are expected at the end.
        for (const Bytes& b : {Si2q(0, 2), Si2q(1, 2), Si2q(5, 2), Si2q(1, 2)}) {
            PostBlock(b);
            EXPECT_EQ(Serving().RcvSi & RR_SI2QUA, 0u);
        }
        EXPECT_FALSE(ServP().NCellCmplte);
        PostBlock(Si2q(2, 2));
        EXPECT_NE(Serving().RcvSi & RR_SI2QUA, 0u);
        EXPECT_TRUE(ServP().NCellCmplte);
        EXPECT_EQ(rr_Data[0].Rri.GsmNCellBaInd, 1);
        ASSERT_EQ(rr_Data[0].Rri.GsmNCellNb, 2);
        EXPECT_EQ(rr_Data[0].Rri.GsmNCellL[0].Bsic, 0x2D);
        EXPECT_EQ(rr_Data[0].Rri.GsmNCellL[1].Bsic, 0x11);
        EXPECT_EQ(rr_Data[0].Rri.GsmNCellL[1].IdxBa, 1);
    });
}

TEST(RrSi, BlocksOfAnotherProtocolOrCellAndTheCbchDescription)
{
    WithServingCell([] {
        Bytes si3 = Hex(kSi3);
        // The discriminator is the low half of this octet; 6 is radio resources, so a 5 belongs to
        // another protocol.
        si3[1] = 0x05;
        PostBlock(si3);
        EXPECT_EQ(Serving().RecInfo, 0u) << "protocol discriminator 5 dropped";
        PostBlock(Hex("5506198fb38000000000000000000000000000e504002b"), 51 * 2, kOther);
        rr_Cell_t* other = rr_Data[0].Rri.ScanCell[0];
        EXPECT_EQ(other->RecInfo & RR_REC_SI1, 0u) << "SI1 is the serving cell's only";
        si3[1] = 0x06;
        si3[3] = 0x12;
        PostBlock(si3, 51 * 2, kOther);
        EXPECT_EQ(other->CellId[0], 0x12) << "SI3 of any cell is stored";
        EXPECT_EQ(Serving().RecInfo, 0u);

        // SI4 with a CBCH on ARFCN 0x20, timeslot 0, TSC 5.
        Bytes si4 = Hex(kSi4);
        const u8 cbch[] = {0x64, 0x28, 0xA0, 0x20};
        std::copy(std::begin(cbch), std::end(cbch), si4.begin() + 13);
        // The first octet, 0x31, holds a pseudo length of 12 in its upper six bits. The message
        // proper then covers octets 1 to 12, and the description at octets 13 to 16 is outside it.
        PostBlock(si4);
        EXPECT_EQ(ServP().TmpCbchCfg, nullptr) << "the pseudo length ends the message before octet 13: rest octets";
        // A length of 16 takes in all four octets of the description. The timeslot is the low
        // three bits of 0x28, 0, and the training sequence code the top three bits of 0xA0, 5.
        si4[0] = 16 << 2 | 1;
        PostBlock(si4);
        ASSERT_NE(ServP().TmpCbchCfg, nullptr);
        l1_CbchReq_t req;
        // The prepared request is kept as a whole message, so its contents start after the message
        // head.
        std::memcpy(&req, static_cast<u8*>(ServP().TmpCbchCfg) + sizeof(MsgHead_t), sizeof req);
        EXPECT_EQ(req.BitMap, 16);
        EXPECT_EQ(req.Tn, 0);
        EXPECT_EQ(req.Tsc, 5);
        EXPECT_EQ(req.FreqParam.NbArfcn, 1);
        EXPECT_EQ(req.FreqParam.MA[0], 0x20);
        EXPECT_NE(Serving().Status & RR_CELL_CBCH_CHANGED, 0);
    });
}

TEST(RrSi, DamagedBlocksNeverReachOutsideTheirBufferAndShortOnesKeepThePreviousValues)
{
    WithServingCell([] {
        PostBlock(Hex(kSi3));
        const u8 ccchConf = ServP().CcchConf;
        Bytes cut = Hex(kSi3);
        // The changed cell identity shows whether anything of the cut block is stored. With 18
        // octets left, 0 to 17, the last octet of the RACH control is missing, so the old identity
        // must remain.
        cut[3] = 0x77;
        cut.resize(18);
        PostBlock(cut);
        EXPECT_EQ(Serving().CellId[0], 0x00) << "SI3 without its RACH control is dropped whole";
        EXPECT_EQ(ServP().CcchConf, ccchConf);

        // Every type, truncated and with bits flipped, read straight by the decoder (seeded).
        const Bytes bases[] = {Hex(kSi3), Hex(kSi4), Hex(kSi13), Si2(true, false, {10, 5}), Si2bis(false, {7}),
                               Si2ter(false, {3}), Si2q(1, 3), Hex("5506198fb38000000000000000000000000000e504002b")};
        // A fixed seed makes a failing run repeatable. The loop checks no stored values: a read or
        // write outside the buffer shows as a crash or through a memory checker.
        std::mt19937 rng(41);
        rr_SelectSim(0);
        for (int i = 0; i < 4000; ++i) {
            Bytes b = bases[rng() % std::size(bases)];
            for (int flips = rng() % 12; flips > 0; --flips) { b[rng() % b.size()] ^= static_cast<u8>(1u << (rng() % 8)); }
            // The new length is anything from 0 to the full block. Empty results are skipped
            // below, after the cell has been drawn.
            b.resize(rng() % (b.size() + 1));
            rr_Cell_t* cell = rng() % 4 == 0 ? rr_Data[0].Rri.ScanCell[0] : rr_Data[0].MainCell;
            if (b.empty()) { continue; }
            (void)rri_StoreBsi(cell, b.data(), static_cast<u16>(b.size()), rng() % (51 * 8));
            if (i % 256 == 0) { Sleep(1); }   // let RR and layer 1's double take what was sent
        }
        Sleep(10);
    });
}

TEST(RrSi, CircuitSwitchedPagingReadsEveryBlockInNonDrx)
{
    WithServingCell([] {
        PostBlock(Hex(kSi3));
        struct Case {
            u8 nonDrx;
            u8 asked;
            BOOL ts0;
            u8 sent;
        } cases[] = {{0, 2, FALSE, 2}, {1, 2, FALSE, 4}, {1, 0, TRUE, 4}, {0, 4, TRUE, 0}, {0, 9, FALSE, 4}};
        // In non-DRX, modes 2 and 0 both go out as 4. Otherwise 2 is sent unchanged, 4 with the
        // timeslot 0 flag becomes 0, and 9 becomes 4. One request per call is expected, so the
        // mailbox is emptied before each case.
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "non-DRX " << int(c.nonDrx) << " mode " << int(c.asked));
            Take(RR_L1_MBX);
            rr_SelectSim(0);
            rr_Data[0].Rri.NonDrxMode = c.nonDrx;
            rri_GoCsPag(&Serving(), c.asked, c.ts0);
            Sleep(5);
            int sent = 0;
            for (const Got& g : Take(RR_L1_MBX)) {
                if (g.id != L1_CCH_REQ) { continue; }
                ++sent;
                EXPECT_EQ(g.At(offsetof(l1_CchReq_t, Mode)), c.sent);
            }
            EXPECT_EQ(sent, 1);
        }
        rr_Data[0].Rri.NonDrxMode = 0;
    });
}

}  // namespace

namespace {

// SI13 whose GPRS mobile allocation (HSN 9) refers to the cell allocation: MA_BITMAP 1010 picks
// its second and fourth carriers; or SI13 without an allocation.
Bytes Si13WithMa(bool withMa, u8 si13Mark = 1)
{
    // Fields are written in the order they are read, from octet 3 on, so a width changed here
    // shifts everything after it. `si13Mark` has an effect only when the allocation is present.
    Bytes b = Block({0x01, 0x06, 0x00}, {});
    RrBitWriter w(b.data(), static_cast<u16>(b.size()), 24);
    w.Put(1, 1);                     // H
    w.Put(0, 3), w.Put(0, 4);        // BCCH_CHANGE_MARK, SI_CHANGE_FIELD
    w.Put(withMa ? 1 : 0, 1);
    if (withMa) {
        w.Put(si13Mark, 2);
        w.Put(9, 6), w.Put(0, 1);    // HSN, no reference lists
        // The length field holds the number of bits less one: 3 announces four. The bit map counts
        // carriers from its last bit, so 1010 picks the second and the fourth, at indexes 1 and 3
        // of the cell allocation.
        w.Put(0, 1), w.Put(3, 6), w.Put(0b1010, 4);
    }
    w.Put(0, 1);                     // no PBCCH
    // Routing area code 0x5A and priority access threshold 6 are the two values the test looks
    // for, to show that what follows the allocation is read from the right place.
    w.Put(0x5A, 8), w.Put(0, 1), w.Put(6, 3), w.Put(0, 2);
    w.Put(1, 2), w.Put(0, 3), w.Put(0, 3), w.Put(0, 3), w.Put(0, 1), w.Put(1, 1), w.Put(15, 4), w.Put(0, 1), w.Put(0, 1);
    w.Put(0, 4), w.Put(0, 5), w.Put(0, 5), w.Put(0, 1), w.Put(0, 4);
    return b;
}

}  // namespace

// SI13's allocation waits for the cell allocation it refers to, in whichever order SI1 and SI13
// come, and leaves with an SI13 that no longer carries one.
TEST(RrSi, Si13MobileAllocationIsBuiltOnceTheCellAllocationIsKnown)
{
    for (const bool si1First : {false, true}) {
        SCOPED_TRACE(si1First ? "SI1 first" : "SI13 first");
        static bool first;
        first = si1First;
        WithServingCell([] {
            const Bytes si1 = Hex("55061900000000000000000001c00001ff80007900002b");   // SI-002
            // The reference follows the record through all the blocks, so the same name shows the
            // allocation absent, built and removed.
            const rr_GprsMa_t& ma = ServP().GMa[RR_GMA_SLOT_MA14];
            if (first) { PostBlock(si1); }
            PostBlock(Si13WithMa(true));
            EXPECT_EQ(ServP().Rac, 0x5A);
            EXPECT_EQ(ServP().PrioAccThr, 6);
            if (!first) {
                EXPECT_EQ(ma.FreqL, nullptr) << "no cell allocation yet";
                // A non-zero Si13GMaInfo marks an allocation still waiting for the cell
                // allocation; the SI1 posted next completes it and clears the mark.
                EXPECT_NE(ServP().Si13GMaInfo, 0);
                PostBlock(si1);
            }
            const rr_CaL_t& ca = rr_Data[0].Ca;
            // The bit map refers to the fourth carrier, so a shorter cell allocation would make
            // the index 3 below invalid.
            ASSERT_GE(ca.Nb, 4);
            ASSERT_NE(ma.FreqL, nullptr);
            ASSERT_EQ(ma.FreqNb, 2);
            EXPECT_EQ(ma.FreqL[0], ca.ArfcnL[1]);
            EXPECT_EQ(ma.FreqL[1], ca.ArfcnL[3]);
            EXPECT_EQ(ma.Hsn, 9);
            EXPECT_EQ(ServP().Si13GMaInfo, 0) << "complete";

            // Both the built frequency list and the raw allocation must go. A raw copy left behind
            // would still describe an allocation that the cell no longer announces.
            PostBlock(Si13WithMa(false));
            EXPECT_EQ(ma.FreqL, nullptr) << "SI13 no longer carries it";
            EXPECT_EQ(ma.RawGMa, nullptr);
        });
    }
}
