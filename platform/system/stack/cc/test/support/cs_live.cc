#include "cs_live.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "itf_il.h"
#include "itf_l1.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "mmc_bench.h"
#include "network_log.h"
#include "network_vty.h"
#include "osmo_trx_air.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "sim/models/sim_if_model.h"
#include "task_bench.h"

namespace cs_live {
namespace {

constexpr u8 kBsic = 63;
constexpr u16 kArfcn = 871;

// Borrowed from RunOnTheLiveCell's caller, so the subscriber must live as long as the run; Attach
// dereferences it unchecked.
const Subscriber* g_subscriber;
l1_standin::OsmoTrxAir* g_air;

struct PagingWatch {
    size_t seen = 0;           // downlink blocks looked at
    // Zero doubles as "none yet", which PagingForwarded relies on.
    sim::Time forwarded = 0;   // when a paging last went to MM
    bool wasIdle = false;
};
PagingWatch g_paging;

// A reference into MM's live context, so a wait that polls it sees MM's changes.
const mm_sim_t& MmSim() { return mmCtx[mmc_bench::kSim].mmsimIf; }

}  // namespace

bool BcchDecodes(l1_standin::Air& air)
{
    const u32 fn = air.FrameNumber();
    // The BCCH block fills frames 2 to 5 of the 51-frame multiframe, so before frame 6 it is not
    // complete. At frame 1000 the remainder is 31, and the block asked for starts at 1000 - 31 + 2
    // = 971.
    if (fn % 51 < 6) { return false; }
    const auto block = air.Receive({l1_standin::Channel::Bcch, 0, (fn - fn % 51 + 2) % l1_standin::kHyperframe});
    return block && (*block)[1] == 0x06;
}

std::string NetworkPlmn()
{
    const char* run = std::getenv("HX_NET_RUN");
    std::ifstream in(std::string(run != nullptr ? run : "/tmp/hx-net") + "/plmn");
    std::string plmn;
    // Only a line of exactly six characters, such as 001-01, is taken; a missing file or any other
    // length gives the default.
    return std::getline(in, plmn) && plmn.size() == 6 ? plmn : "001-01";
}

Bytes ImsiFile(const std::string& digits)
{
    const auto d = [&](size_t i) { return static_cast<u8>(digits.at(i) - '0'); };
    // For 001010000000001 the octets are 08 09 10 10 00 00 00 00 10. A string of fewer than 15
    // digits makes at() throw.
    Bytes f{8, static_cast<u8>(d(0) << 4 | 9)};
    for (size_t i = 1; i < 15; i += 2) { f.push_back(static_cast<u8>(d(i + 1) << 4 | d(i))); }
    return f;
}

Bytes LaiOf(const std::string& imsi)
{
    const auto d = [&](size_t i) { return static_cast<u8>(imsi[i] - '0'); };
    // A two-digit MNC leaves the high nibble of the second octet as filler F: 00101 gives 00 F1
    // 10, then LAC 00 01.
    return {static_cast<u8>(d(1) << 4 | d(0)), static_cast<u8>(0xF0 | d(2)), static_cast<u8>(d(4) << 4 | d(3)), 0x00, 0x01};
}

std::string ImsiOf(const Subscriber& s)
{
    const std::string plmn = NetworkPlmn();
    // Position 3 is the dash, hence MCC from 0 and MNC from 4; with a ten-digit msin the result
    // has the 15 digits ImsiFile needs.
    return plmn.substr(0, 3) + plmn.substr(4, 2) + s.msin;
}

bool Idle() { return (mmc_Fsm[mmc_bench::kSim].CurState & FSM_STATE_MASK) == MMC_IDLE && rr_test::State() == RRD_VOID; }

bool Attach()
{
    const Bytes lai = LaiOf(ImsiOf(*g_subscriber));
    // The cell must be readable before the stack starts, or the attach would run against a link
    // that delivers nothing yet.
    if (!task_bench::WaitUntil([] { return BcchDecodes(*g_air); }, 60 * kSeconds, 50)) {
        ADD_FAILURE() << "no BCCH within 60 s";
        return false;
    }
    // The stack's configuration as the framework leaves it at start (speech versions among them).
    sap_StackCfg[mmc_bench::kSim] = sap_StackCfgDefal;
    mmc_bench::OpenSim(ImsiFile(ImsiOf(*g_subscriber)), false, lai, true, {0xFF, 0xFF, 0xFF, 0xFF});
    mmc_bench::StartStack();
    // RR's cell as its idle machines would leave it: osmo-bsc's combined CCCH, NECI 1.
    rr_test::CellSetup cell{.txIntegerCode = 4, .maxRetransCode = 1, .ccchConf = 1, .neci = 1, .arfcn = kArfcn};
    std::copy(lai.begin(), lai.end(), cell.lai);
    rr_test::Serve(0, cell);
    // The classmark RR gives for the DCS cell: MM carries it in its requests.
    mmc_bench::Cell(lai, RR_SERV_NORMAL, 1, 5, kArfcn, rr_test::Classmark2(0));
    // The card starts with a TMSI of all FF, so a different first octet shows that the network
    // assigned one. Idle() is required too, so that the attach's connection is gone before the
    // scenario goes on.
    const bool attached = task_bench::WaitUntil([] { return MmSim().Tmsi[0] != 0xFF && Idle(); }, 60 * kSeconds, 50);
    EXPECT_TRUE(attached) << "no TMSI within 60 s, SIM status 0x" << std::hex << int(MmSim().SimStatus);
    return attached;
}

bool TchConnected()
{
    constexpr size_t kChanType = offsetof(l1_ConnectReq_t, ChanType);
    // Looks through the recorded requests, not at a current state. The size check keeps the read
    // of ChanType inside a short body.
    return std::any_of(l1_standin::Requests().begin(), l1_standin::Requests().end(), [](const l1_standin::Request& r) {
        return r.id == L1_CONNECT_REQ && r.body.size() > kChanType && r.body[kChanType] == 0x81;
    });
}

bool PagingForwarded() { return g_paging.forwarded != 0; }

void ForwardPaging()
{
    // Only the change to idle posts the request; repeated calls while idle do not ask layer 1
    // again.
    if (Idle() && !g_paging.wasIdle) {
        const l1_CchReq_t req{.Arfcn = kArfcn, .BcchSdcchComb = 1, .BsAgBlkRes = 1, .BsPaMfrms = 2, .Group = 0, .Tn = 0,
                              .Mode = 4, .Cause = 0};   // every block
        const u8* r = reinterpret_cast<const u8*>(&req);
        task_bench::Post(L1_MBX, L1_CCH_REQ, mmc_bench::kSim, Bytes(r, r + sizeof req));
    }
    g_paging.wasIdle = Idle();
    const auto& down = l1_standin::Downlink();
    const u8* tmsi = MmSim().Tmsi;
    // The cursor moves on for skipped blocks as well, so a paging that arrives while MM is busy is
    // dropped, not kept for later; a repetition by the network is what gets through.
    for (; g_paging.seen < down.size(); ++g_paging.seen) {
        const l1_standin::Delivered& d = down[g_paging.seen];
        const auto& b = d.block;
        if (d.slot.channel != l1_standin::Channel::Ccch || b[1] != 0x06 || b[2] != 0x21) { continue; }
        const sim::Time now = sim::Chip::Current().Now();
        // The TMSI is searched for anywhere in the block, so its place among the paged identities
        // does not matter. After a paging forwarded at 10 s, one handled at 14 s is skipped and
        // one at 15 s goes through.
        if (std::search(b.begin(), b.end(), tmsi, tmsi + 4) == b.end() || !Idle() ||
            (g_paging.forwarded != 0 && now - g_paging.forwarded < sim::Seconds(5))) {
            continue;
        }
        g_paging.forwarded = now;
        IlBody_t il{};
        il.DataLen = static_cast<u16>(b.size());
        // The body is the header up to Data plus the block's octets, not a whole IlBody_t, so
        // DataLen has to agree with what follows.
        Bytes body(offsetof(IlBody_t, Data) + b.size());
        std::memcpy(body.data(), &il, offsetof(IlBody_t, Data));
        std::copy(b.begin(), b.end(), body.begin() + offsetof(IlBody_t, Data));
        task_bench::Post(MM_MBX, RR_PAGING_IND, mmc_bench::kSim, body);
    }
}

void StopStack()
{
    // Layer 1 has to keep running until the stop is confirmed, because the detach still goes over
    // the air. A missing confirmation is recorded as a failure, but the clean-up below runs all
    // the same.
    mmc_bench::PostMm(mmc_bench::kStkStopReq, {0});
    EXPECT_TRUE(task_bench::WaitFor(task_bench::Message(mmc_bench::kStkStopCnf), 20 * kSeconds, 50).has_value());
    task_bench::Sleep(500);
    l1_standin::Stop();
    rr_test::DropServingCells();
}

bool RunOnTheLiveCell(const Subscriber& s, std::span<const sxs_TaskCfg_t> stack, const std::function<void()>& scenario,
                      sim::Time limit, const std::function<void()>& before)
{
    std::string error;
    auto air = l1_standin::OsmoTrxAir::Open("127.0.0.1:5700", kBsic, error);
    EXPECT_NE(air, nullptr) << error;
    if (air == nullptr) { return false; }
    g_air = air.get();
    g_subscriber = &s;
    // The state is global, so a second run in the same process would otherwise start with the
    // first one's cursor and time.
    g_paging = {};
    l1_standin::Install(*air, {.arfcn = kArfcn, .camped = true, .bcch = false});
    sim::RunResult r;
    {
        sim::Board board;
        sim::Chip chip{board};
        sim::SimCardDescription card = mmc_bench::Card();
        for (sim::SimFile& f : card.files) {
            // 0x6F07 is EF IMSI: the card takes the identity the network knows, and Attach passes
            // the same one to OpenSim.
            if (f.fid == 0x6F07) { f.data = ImsiFile(ImsiOf(s)); }
        }
        chip.Model<sim::SimIfModel>().Insert(0, card);
        mmc_bench::UseChip(&chip);
        air->Attach(chip.Events());
        r = task_bench::Run(chip, {.stack = stack, .scenario = scenario, .limit = limit, .before = before});
        // The air outlives the chip, whose events it was attached to, so the link is detached and
        // the bench's pointer cleared before the block destroys chip and board.
        air->Link().Detach();
        mmc_bench::UseChip(nullptr);
    }
    g_air = nullptr;
    std::printf("stand-in: %u uplink bursts, %u refused, %u frames run late\n%s", air->UplinkBursts(), air->RefusedBursts(),
                l1_standin::MissedFrames(), sim::FormatTrxLinkStats(air->Link().Stats()).c_str());
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    return r.reason == sim::StopReason::PowerOff;
}

bool ConnectFarEnd(mncc_peer::Peer& peer)
{
    const char* path = std::getenv("HX_NET_MNCC");
    if (path == nullptr) {
        ADD_FAILURE() << "HX_NET_MNCC unset: run through tests/network/run_network_test.sh mncc";
        return false;
    }
    std::string why;
    if (!peer.Connect(path, 10, why)) {
        ADD_FAILURE() << why;
        return false;
    }
    return true;
}

std::optional<mncc_peer::Message> Await(mncc_peer::Peer& peer, uint32_t type, u32 limitMs)
{
    std::optional<mncc_peer::Message> m;
    // The predicate itself takes the message out of the peer; on a timeout m is still empty.
    task_bench::WaitUntil([&] { return (m = peer.Take(type)).has_value(); }, limitMs, 50);
    return m;
}

size_t NetworkLogCount(const std::string& element, const std::string& what)
{
    const std::string text = NetworkLog(element);
    size_t n = 0;
    // Searching on from the next character counts overlapping matches too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) { ++n; }
    return n;
}

std::future<std::string> Helper(std::vector<std::string> arguments)
{
    // The arguments are captured by copy, since the thread may outlive the caller's vector. A
    // failed popen gives an empty string, while a non-zero exit status adds a marker to the
    // output.
    return std::async(std::launch::async, [arguments] {
        std::string line = std::string("python3 ") + HX_NET_SCRIPT;
        for (const std::string& a : arguments) { line += " '" + a + "'"; }
        std::string out;
        if (FILE* p = popen(line.c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, p) != nullptr) { out += buffer; }
            if (pclose(p) != 0) { out += "(the network's helper failed)"; }
        }
        return out;
    });
}

std::future<std::string> Vty(int port, std::vector<std::string> commands)
{
    return std::async(std::launch::async, [port, commands] { return network_vty::Ask(port, commands); });
}

namespace {

// The answer, the chip running on meanwhile.
std::string Awaited(std::future<std::string> answer)
{
    // Polling with a zero wait lets the chip run on. If the answer is still not there after 10 s,
    // get() blocks the scenario until the thread ends.
    task_bench::WaitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10 * kSeconds, 50);
    return answer.get();
}

}  // namespace

std::string AskNetwork(std::vector<std::string> arguments) { return Awaited(Helper(std::move(arguments))); }

std::string AskMsc(std::vector<std::string> commands) { return Awaited(Vty(kMscVty, std::move(commands))); }

MscSmsMt MscSmsMtCounts()
{
    // "SMS MT                  : 3 delivered, 1 no memory, 0 other error"
    const std::string text = AskMsc({"show statistics"});
    // For the sample line, strtol reads 3, the search for a comma leads to 1 and the next to 0.
    // Counts not reached keep their -1.
    const size_t at = text.find("SMS MT");
    const size_t colon = at == std::string::npos ? std::string::npos : text.find(':', at);
    MscSmsMt counts;
    if (colon == std::string::npos) { return counts; }
    const char* p = text.c_str() + colon + 1;
    for (long* count : {&counts.delivered, &counts.noMemory, &counts.otherError}) {
        char* end = nullptr;
        *count = std::strtol(p, &end, 10);
        // No digits were found: strtol gave 0, which would pass for a real count.
        if (end == p) {
            *count = -1;
            break;
        }
        const char* comma = std::strchr(end, ',');
        if (comma == nullptr) { break; }
        p = comma + 1;
    }
    return counts;
}

long MscDelivered() { return MscSmsMtCounts().delivered; }

void ForgetPendingMessages(const std::string& imsi) { (void)AskMsc({"subscriber imsi " + imsi + " sms delete-all"}); }

}  // namespace cs_live
