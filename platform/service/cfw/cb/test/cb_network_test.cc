// Cell broadcast to the application on the live cell of the network on loopback: osmo-bsc's VTY
// command "bts 0 smscb-command" has osmo-bts broadcast one page on the cell's CBCH, and the
// firmware reads it through RR camped on that cell by itself and the layer-1 stand-in's Osmocom
// back end, the "CB" task, the real stack interface task and the "CFW" task's cell-broadcast
// service, which hands it to the application as EV_CFW_CB_MSG_IND (and, with raw pages asked
// for, EV_CFW_CB_PAGE_IND). MM, CC and RLU are recorders. The command is one-shot on the air, so
// the test repeats it until the page is seen.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

#include "cb_msg.h"
#include "cb_task.h"
#include "cfw_aom.h"
#include "cfw_cb.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_on_stack.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "cos.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "lap.h"
#include "osmo_trx_air.h"
#include "osmo_trx_downlink.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_live_cell.h"
#include "rr_task.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

constexpr u32 kSeconds = 1000;
constexpr u8 kBands = L1_BAND_PGSM900 | L1_BAND_EGSM900 | L1_BAND_DCS1800;
constexpr u8 kCcMbx = 6;
constexpr int kBscVtyPort = 4242;
constexpr UINT16 kReceptionUti = 0x21;

// The page the BSC broadcasts: identifier 1001, cell-wide serial number (code 0x2A5, update n),
// GSM 7-bit default alphabet, one page of 93 characters.
constexpr u16 kMid = 1001;
constexpr u8 kDcs = 0x0F;
constexpr u16 SerialOf(u8 update) { return static_cast<u16>(3u << 14 | 0x2A5u << 4 | (update & 0x0F)); }
const std::string kText = [] {
    std::string t = "A page from osmo-bsc's VTY to the application";
    t.resize(CB_PAGE_CHARS, '.');
    return t;
}();

std::string Hex(const u8* octets, size_t n)
{
    std::string hex;
    char h[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(h, sizeof h, "%02x", octets[i]);
        hex += h;
    }
    return hex;
}

// The command's argument: the 88 octets of the page (TS 23.041 9.4.1.2) in hex.
std::string PageHex(u16 serial)
{
    u8 page[88] = {static_cast<u8>(serial >> 8), static_cast<u8>(serial), static_cast<u8>(kMid >> 8), static_cast<u8>(kMid),
                   kDcs, 0x11};
    int octets = 0;
    gsm_7bit_encode_n(&page[6], sizeof page - 6, kText.c_str(), &octets);
    return Hex(page, sizeof page);
}

// ---- osmo-bsc's VTY, on a host thread beside the paced chip ----

// The scenario names the serial number to broadcast (0: none); the thread repeats the command
// every two seconds of wall time until told to stop, and counts the commands the BSC took.
std::atomic<int> g_serial{0};
std::atomic<bool> g_vtyDone{false};
std::atomic<int> g_commandsTaken{0}, g_vtyFailures{0};
std::string g_vtyAnswer;   // the last answer, read after the run

// Reads up to the VTY's prompt ("OsmoBSC> " or "OsmoBSC# "); false on a timeout or a closed link.
bool ReadPrompt(int fd, std::string& answer)
{
    answer.clear();
    char buf[4096];
    for (int waited = 0; waited < 5000; waited += 100) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) { continue; }
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) { return false; }
        answer.append(buf, static_cast<size_t>(n));
        const size_t end = answer.find_last_not_of(' ');
        if (end != std::string::npos && (answer[end] == '>' || answer[end] == '#')) { return true; }
    }
    return false;
}

// One VTY session: enable, the command, exit. True when the BSC answered without an error.
bool SendSmscbCommand(u16 serial)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kBscVtyPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ReadPrompt(fd, answer);
    for (const std::string& line : {std::string("enable"), "bts 0 smscb-command normal 4 " + PageHex(serial)}) {
        if (!ok) { break; }
        const std::string sent = line + "\r\n";
        ok = send(fd, sent.data(), sent.size(), 0) == static_cast<ssize_t>(sent.size()) && ReadPrompt(fd, answer);
    }
    if (ok) { (void)send(fd, "exit\r\n", 6, 0); }
    close(fd);
    g_vtyAnswer = answer;
    return ok && answer.find('%') == std::string::npos;   // the VTY's errors begin with '%'
}

void RunVty()
{
    while (!g_vtyDone) {
        const int serial = g_serial.load();
        if (serial != 0) {
            if (SendSmscbCommand(static_cast<u16>(serial))) { ++g_commandsTaken; } else { ++g_vtyFailures; }
        }
        for (int i = 0; i < 20 && !g_vtyDone; ++i) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
    }
}

// ---- The firmware's side ----

l1_standin::OsmoTrxDownlink* g_downlink;

struct Seen {
    bool camped = false;
    UINT32 activated = ~0u, pagesAsked = ~0u, deactivated = ~0u;
    cfw_on_stack::Event activation{};
    bool message = false, page = false;
    UINT16 mid = 0;
    UINT8 dcs = 0;
    std::string text;
    std::string pageOctets;   // the raw page's first six octets, in hex
    UINT16 pageLength = 0;
    int commandsForMessage = 0;
};
Seen g_seen;

// The application's event record, read and freed as the application would.
template <typename Record>
const Record* RecordOf(const cfw_on_stack::Event& e)
{
    return reinterpret_cast<const Record*>(static_cast<uintptr_t>(e.p1));
}

void Scenario()
{
    cfw_on_stack::StartFramework();
    // The service's start less its reading of the card, which this stack has no "Sim" task for:
    // the selection is the one the card's EF CBMI would give.
    ASSERT_EQ(CFW_RegisterCreateAoProc(API_SMSCB_RECEIVE_IND, CB_Rec_Reg), ERR_SUCCESS);
    cbCtx[0] = CB_CTX_T{};
    cbCtx[0].MidNb = 1;
    cbCtx[0].Mid[0] = kMid;
    rr_test::InsertLiveSim();
    ASSERT_TRUE(task_bench::WaitUntil([] { return rr_test::LiveCellOnAir(*g_downlink); }, 60 * kSeconds, 100))
        << "the cell did not come on the air within 60 s";
    task_bench::Post(RR_TASK_MBX, STK_START_REQ, 0, {kBands, 0xFF, 0xFF, 0xFF, 0});
    g_seen.camped = task_bench::WaitFor([](const task_bench::Got& g) { return g.id == RR_CELL_IND && g.mbx == RR_MM_MBX; },
                                        90 * kSeconds, 20).has_value();
    ASSERT_TRUE(g_seen.camped) << "RR did not camp on the cell";
    task_bench::Post(RR_TASK_MBX, RR_CELL_RSP, 0, {static_cast<u8>(rr_test::kLiveArfcn), static_cast<u8>(rr_test::kLiveArfcn >> 8)});

    // Whole messages: the application switches reception on; the page arrives as 5040.
    g_seen.activated = CFW_CbSetReception(TRUE, CB_TYPE_MESSAGES, kReceptionUti, CFW_SIM_0);
    ASSERT_EQ(g_seen.activated, ERR_SUCCESS);
    ASSERT_TRUE(cfw_on_stack::AwaitEvent(EV_CFW_CB_SET_RECEPTION_RSP, 5 * kSeconds, &g_seen.activation));
    g_serial = SerialOf(1);
    cfw_on_stack::Event e;
    if (cfw_on_stack::AwaitEvent(EV_CFW_CB_MSG_IND, 20 * kSeconds, &e)) {
        g_seen.commandsForMessage = g_commandsTaken.load();
        const auto* m = RecordOf<CB_MSG_IND_STRUCT>(e);
        g_seen.message = true;
        g_seen.mid = m->MId;
        g_seen.dcs = m->DCS;
        g_seen.text.assign(reinterpret_cast<const char*>(m->Data), m->DataLen);
        CSW_Free(const_cast<CB_MSG_IND_STRUCT*>(m));
    }
    g_serial = 0;

    // Raw pages: the application asks for the other type while reception is on (the service
    // switches the stack off first, since it takes the type at an activation from off only); a
    // page of a new serial number arrives as 5041.
    g_seen.pagesAsked = CFW_CbSetReception(TRUE, CB_TYPE_PAGES, kReceptionUti, CFW_SIM_0);
    if (g_seen.pagesAsked == ERR_SUCCESS && cfw_on_stack::AwaitEvent(EV_CFW_CB_SET_RECEPTION_RSP, 5 * kSeconds)) {
        // A repeat of the first command the BSC still held may come first: its page is let go.
        g_serial = SerialOf(2);
        const std::string wanted = Hex(std::array<u8, 2>{static_cast<u8>(SerialOf(2) >> 8), static_cast<u8>(SerialOf(2))}.data(), 2);
        for (int i = 0; i < 4 && !g_seen.page && cfw_on_stack::AwaitEvent(EV_CFW_CB_PAGE_IND, 20 * kSeconds, &e); ++i) {
            const auto* p = RecordOf<CB_PAGE_IND_STRUCT>(e);
            g_seen.pageLength = p->DataLen;
            g_seen.pageOctets = Hex(p->Data, std::min<size_t>(p->DataLen, 6));
            g_seen.page = g_seen.pageOctets.starts_with(wanted);
            CSW_Free(const_cast<CB_PAGE_IND_STRUCT*>(p));
        }
        g_serial = 0;
    }
    g_seen.deactivated = CFW_CbSetReception(FALSE, CB_TYPE_MESSAGES, kReceptionUti, CFW_SIM_0);
    (void)cfw_on_stack::AwaitEvent(EV_CFW_CB_SET_RECEPTION_RSP, 5 * kSeconds);

    l1_standin::Stop();
    task_bench::Post(RR_TASK_MBX, STK_STOP_REQ, 0, {0});
    task_bench::Sleep(2);
    task_bench::Post(RR_TASK_MBX, RR_REINIT_REQ, 0, {});
    task_bench::Sleep(2);
}

TEST(CbApplicationLive, APageFromTheBscsVtyReachesTheApplication)
{
    std::thread vty(RunVty);
    std::string error;
    auto trx = l1_standin::OsmoTrxAir::Open("127.0.0.1:5700", rr_test::kLiveBsic, error);
    if (trx == nullptr) {
        g_vtyDone = true;
        vty.join();
        FAIL() << error;
    }
    l1_standin::OsmoTrxDownlink downlink(*trx);
    g_downlink = &downlink;
    g_seen = {};
    l1_standin::Install(downlink, {.arfcn = rr_test::kLiveArfcn});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_CB, cb_TaskParse),
        sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<RR_RLU_MBX>),
        sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<RR_MM_MBX>),
        sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<kCcMbx>),
        sxs_StackTask(SXS_TASK_API, cfw_on_stack::kApiTask),
        sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse),
    };
    const sim::RunResult r = rr_test::RunOnLiveCell(*trx, kStack, Scenario);
    g_downlink = nullptr;
    g_vtyDone = true;
    vty.join();
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;

    ASSERT_TRUE(g_seen.camped);
    ASSERT_EQ(g_seen.activated, ERR_SUCCESS);
    EXPECT_EQ(g_seen.activation.type, 0);
    EXPECT_EQ(g_seen.activation.p1, 1u) << "reception on";
    EXPECT_EQ(g_seen.activation.p2, 1u) << "one message identifier sent";
    ASSERT_TRUE(g_seen.message) << g_commandsTaken.load() << " commands taken, " << g_vtyFailures.load()
                                << " refused (last answer: " << g_vtyAnswer << "); events:" << cfw_on_stack::History()
                                << "; API:" << cfw_on_stack::ApiHistory();
    std::printf("the message came after %d command(s)\n", g_seen.commandsForMessage);
    EXPECT_EQ(g_seen.mid, kMid);
    EXPECT_EQ(g_seen.dcs, kDcs);
    EXPECT_EQ(g_seen.text, kText) << "one character per octet";

    ASSERT_EQ(g_seen.pagesAsked, ERR_SUCCESS);
    ASSERT_TRUE(g_seen.page) << "last page " << g_seen.pageOctets << "; events:" << cfw_on_stack::History();
    EXPECT_EQ(g_seen.pageLength, 88u) << "the page as broadcast";
    char head[13];
    std::snprintf(head, sizeof head, "%04x%04x%02x11", SerialOf(2), kMid, kDcs);
    EXPECT_EQ(g_seen.pageOctets, head) << "serial number, identifier, coding scheme, page 1 of 1";
    EXPECT_EQ(g_seen.deactivated, ERR_SUCCESS);
}

}  // namespace
