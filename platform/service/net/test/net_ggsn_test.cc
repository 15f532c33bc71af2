// The framework's TCP/IP over the real packet-data service and the real GPRS stack, on osmo-sgsn
// and osmo-ggsn of the network on loopback (scripts/network/network.sh): "CFW" with the core and
// the glue, the real "API", MM, LLC, SM, SNDCP and "Sim" tasks, and the Gb double in the place
// of RLC/MAC, layer 1, the BTS and the PCU, the chip paced to the wall clock. The framework
// starts the stack, attaches and activates a context on APN "internet"; the peers are real
// servers inside the GGSN's network namespace, on its tun's address 10.45.0.1, which the
// module's pool address reaches through the GGSN.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api_msg.h"
#include "api_cap.h"
#include "api_task.h"
#include "bearer/host_peers.h"
#include "bearer/transfers.h"
#include "cfw_events.h"
#include "cfw_gprs.h"
#include "cfw_nw.h"
#include "cfw_shell.h"
#include "cfw_task.h"
#include "cfw_tcpip.h"
#include "cos.h"
#include "csw_clock.h"
#include "gb_double.h"
#include "gprs_app_steps.h"
#include "live_subscriber.h"
#include "gprs_netif.h"
#include "llc.h"
#include "lwip/dns.h"
#include "itf_stack_cfg.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "mmc_bench.h"
#include "net_fixture.h"
#include "rr_api_reports.h"
#include "rr_evt.h"
#include "sgsn_live.h"
#include "sgsn_live_stack.h"
#include "sim/models/sim_if_model.h"
#include "sim_task.h"
#include "sm.h"
#include "snd.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using mmc_bench::Bytes;

constexpr u32 kSim = 0;
constexpr u32 kSeconds = 1000;
constexpr u8 kCid = 1;
constexpr u32 kGgsnTun = 0x0A2D0001u;   // 10.45.0.1, host order
constexpr const char* kNamespace = "/var/run/netns/hx-net-ggsn";
using live_subscriber::kEfImsi;
const Bytes kLai{0x00, 0xF1, 0x10, 0x00, 0x01};

constexpr auto kTasks = task_bench::WithTasksAbove(sgsn_live::kStack, std::array{
    sxs_StackTask(SXS_TASK_API, api_TaskParse),
    sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse)});

// The events the application side received.
std::vector<COS_EVENT>& App()
{
    static std::vector<COS_EVENT> v;
    return v;
}

// A DNS server answering every A query with the GGSN's tun address, TTL 60 s.
std::vector<std::uint8_t> AnswerWithTheTun(const std::vector<std::uint8_t>& q)
{
    if (q.size() < 17) { return {}; }
    std::vector<std::uint8_t> a = q;
    a[2] = 0x81;
    a[3] = 0x80;
    a[7] = 1;
    const std::uint8_t rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 45, 0, 1};
    a.insert(a.end(), std::begin(rr), std::end(rr));
    return a;
}

// The events of this id for socket s the application side received, as nParam2.
std::vector<INT32> SocketEvents(INT32 s, UINT32 id)
{
    std::vector<INT32> out;
    for (const COS_EVENT& ev : App()) {
        if (ev.nEventId == id && static_cast<INT32>(ev.nParam1) == s) { out.push_back(static_cast<INT32>(ev.nParam2)); }
    }
    return out;
}
bool AppGot(UINT32 id)
{
    for (const COS_EVENT& ev : App()) {
        if (ev.nEventId == id) { return true; }
    }
    return false;
}

void DefaultTask(void*)
{
    COS_EVENT ev{};
    for (;;) {
        if (COS_WaitEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER)) { App().push_back(ev); }
    }
}

// The framework's heaps and its application side, as the boot's start-up task makes them.
void StartFramework()
{
    COS_SetHeapSizeSource([](CSW_CONFIG_T* sizes) { *sizes = CSW_CONFIG_T{358400, 1228800}; });
    ASSERT_TRUE(csw_MemIint());
    g_hCosMmiTask = COS_CreateTask(DefaultTask, nullptr, nullptr, 512, 210, 0, 0, "API Main Task");
}

// The double's link to the SGSN, the card opened, then the framework starts the stack.
void StartOnTheSgsn()
{
    sgsn_live::LinkUp(1802, 6970);   // a PCU of its own beside the GMM test's
    if (testing::Test::HasFatalFailure()) { return; }
    sgsn_live::OpenSimForTheFramework();
    sgsn_live::NoPTmsi();
    ASSERT_EQ(CFW_ShellControl(0), ERR_SUCCESS);   // the framework's power-on starts its services
    gb_double::Pump(400);
    // The stack's configuration as the GMM test has it: GPRS on demand, the capabilities built.
    sgsn_live::GprsOnDemand();
    mmc_bench::StartStack();
    gb_double::Pump(200);
}

// RR (the double) indicates the GPRS cell in network mode II; GMM attaches as the stack's own
// automatic attach would.
void Attach()
{
    sgsn_live::GprsCell(0);
    gb_double::Pump(100);
    mmc_bench::PostMm(MMP_ATTACH_REQ, {1});
    ASSERT_TRUE(gb_double::PumpUntil([] { return (mmp_Fsm[kSim].CurState & FSM_STATE_MASK) == MMP_REG; }, 30 * kSeconds))
        << "GMM state " << int(mmp_Fsm[kSim].CurState & FSM_STATE_MASK) << ", " << gb_double::UplinkCount() << " frames up";
    gb_double::Pump(1000);   // the ATTACH COMPLETE reaches the SGSN
    // RR reports the packet registration to the framework through "API", as it would on the cell.
    const api_NwPsRegStatusInd_t status{1, 0, {0x00, 0xF1, 0x10, 0, 1, 0}, {0x1B, 0x5A}, 0, 1};
    const u8* q = reinterpret_cast<const u8*>(&status);
    task_bench::Post(API_MBX, RR_NW_PS_REG_IND, kSim, Bytes(q, q + sizeof status));
    gb_double::Pump(200);
}

// Context 1 on APN "internet", reliability class 3 (LLC unacknowledged); the glue's interface
// takes the pool address, and the GGSN's DNS server comes with it.
void Activate(ip4_addr_t& address)
{
    ASSERT_EQ(gprs_app::DefineInternetContext(kCid, CFW_SIM_0), ERR_SUCCESS);
    ASSERT_EQ(CFW_GprsAct(1, kCid, 0x21, CFW_SIM_0), ERR_SUCCESS);
    ASSERT_TRUE(gb_double::PumpUntil([] { return AppGot(EV_CFW_GPRS_ACT_RSP); }, 30 * kSeconds)) << "no activation";
    bool up = false;
    ASSERT_TRUE(net_test::InCore([&] {
        if (netif* n = getGprsNetIf(CFW_SIM_0, kCid)) {
            up = true;
            address = *netif_ip4_addr(n);
        }
    }));
    ASSERT_TRUE(up) << "the context's interface";
    EXPECT_EQ(lwip_ntohl(address.addr) & 0xFFFFFF00u, 0x0A2D0000u) << "an address of the GGSN's pool";
    const UINT32* dns = getDNSServer(kCid, CFW_SIM_0);
    ASSERT_NE(dns, nullptr);
    EXPECT_EQ(dns[0], lwip_htonl(kGgsnTun)) << "the GGSN's DNS server";
}

void Deactivate()
{
    ASSERT_EQ(CFW_GprsAct(0, kCid, 0x22, CFW_SIM_0), ERR_SUCCESS);
    ASSERT_TRUE(gb_double::PumpUntil([] { return AppGot(EV_CFW_GPRS_CXT_DEACTIVE_IND) || AppGot(EV_CFW_GPRS_ACT_RSP); },
                                     15 * kSeconds));
    gb_double::Pump(500);
    bool gone = false;
    EXPECT_TRUE(net_test::InCore([&] { gone = getGprsNetIf(CFW_SIM_0, kCid) == nullptr; }));
    EXPECT_TRUE(gone) << "the interface went with the context";
}

// A framework socket connected to the tun's port: non-blocking from creation, its connect
// answered by an event while the link is served.
INT32 ConnectToTheTun(u16 port)
{
    const INT32 s = CFW_TcpipSocket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(s, 1);
    if (s < 1) { return -1; }
    CFW_TCPIP_SOCKET_ADDR to{sizeof to, AF_INET, lwip_htons(port), {lwip_htonl(kGgsnTun)}, {}};
    EXPECT_EQ(CFW_TcpipSocketConnect(s, &to, sizeof to), 0);
    const bool answered = gb_double::PumpUntil([s] {
        return !SocketEvents(s, EV_CFW_TCPIP_SOCKET_CONNECT_RSP).empty() || !SocketEvents(s, EV_CFW_TCPIP_ERR_IND).empty();
    }, 30 * kSeconds);
    EXPECT_TRUE(answered) << "no connect response";
    EXPECT_TRUE(SocketEvents(s, EV_CFW_TCPIP_ERR_IND).empty());
    return SocketEvents(s, EV_CFW_TCPIP_SOCKET_CONNECT_RSP).empty() ? -1 : s;
}

// Sends `data` and reads back as much, serving the link between the calls.
bool EchoThrough(INT32 s, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& back, u32 limitMs)
{
    std::size_t sent = 0;
    std::vector<std::uint8_t> buffer(4096);
    return gb_double::PumpUntil([&] {
        for (;;) {
            bool progress = false;
            if (sent < data.size()) {
                const ssize_t r = lwip_send(s, data.data() + sent, std::min<std::size_t>(2048, data.size() - sent), MSG_DONTWAIT);
                if (r > 0) {
                    sent += static_cast<std::size_t>(r);
                    progress = true;
                }
            }
            const ssize_t r = lwip_recv(s, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (r > 0) {
                back.insert(back.end(), buffer.begin(), buffer.begin() + r);
                progress = true;
            }
            if (!progress || r == 0) { break; }
        }
        return back.size() >= data.size();
    }, limitMs);
}

// What the core's resolver found for `name`, asked in the core and answered while the link is served.
struct Lookup {
    bool done = false;
    ip4_addr_t found{};
};
void Found(const char*, const ip_addr_t* a, void* arg)
{
    auto* l = static_cast<Lookup*>(arg);
    l->done = true;
    if (a != nullptr) { l->found = *ip_2_ip4(a); }
}

void RunOnTheGgsn(void (*scenario)())
{
    App().clear();
    g_hCosMmiTask = 0;
    COS_SetSysTask(0);
    static void (*s_scenario)();
    s_scenario = scenario;
    sgsn_live::Run(kTasks, [] {
        StartFramework();
        s_scenario();
    });
}

// Through the framework's socket API and the real packet path: 256 KB echoed byte for byte by a
// TCP server on the tun's address, the name of a UDP DNS exchange with the server the activation
// named, a UDP echo, and the context let go with the connection's end.
TEST(NetOnOsmoGgsn, TcpEchoAndDnsThroughTheRealStackAndTheGgsn)
{
    static std::unique_ptr<bearer::EchoServer> s_tcp, s_udp, s_dns;
    {
        bearer::InNetworkNamespace ns(kNamespace);
        ASSERT_TRUE(ns.Ok()) << "the GGSN's namespace " << kNamespace << " (the network runs?)";
        s_tcp = std::make_unique<bearer::EchoServer>(false, false, nullptr, kGgsnTun);
        s_udp = std::make_unique<bearer::EchoServer>(true, false, nullptr, kGgsnTun);
        s_dns = std::make_unique<bearer::EchoServer>(true, false, AnswerWithTheTun, kGgsnTun, 53);
    }
    ASSERT_NE(s_tcp->Port(), 0);
    ASSERT_NE(s_udp->Port(), 0);
    ASSERT_EQ(s_dns->Port(), 53);
    RunOnTheGgsn([] {
        StartOnTheSgsn();
        if (testing::Test::HasFatalFailure()) { return; }
        Attach();
        if (testing::Test::HasFatalFailure()) { return; }
        static ip4_addr_t s_address;
        Activate(s_address);
        if (testing::Test::HasFatalFailure()) { return; }

        // The resolver asks the GGSN's DNS server over UDP.
        static Lookup s_lookup;
        ASSERT_TRUE(net_test::InCore([] {
            ip_addr_t cached;
            const err_t e = dns_gethostbyname("echo.test", &cached, Found, &s_lookup);
            if (e == ERR_OK) { Found(nullptr, &cached, &s_lookup); }
        }));
        ASSERT_TRUE(gb_double::PumpUntil([] { return s_lookup.done; }, 20 * kSeconds)) << "no answer from the DNS server";
        EXPECT_EQ(lwip_ntohl(s_lookup.found.addr), kGgsnTun);

        // A UDP echo round trip of 1000 octets.
        const int u = lwip_socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(u, 1);
        sockaddr_in to{};
        to.sin_len = sizeof to;
        to.sin_family = AF_INET;
        to.sin_port = lwip_htons(s_udp->Port());
        to.sin_addr.s_addr = lwip_htonl(kGgsnTun);
        const std::vector<std::uint8_t> datagram = bearer::Pattern(1000, 17);
        ASSERT_EQ(lwip_sendto(u, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 1000);
        std::vector<std::uint8_t> back(2000);
        ssize_t got = -1;
        EXPECT_TRUE(gb_double::PumpUntil([&] {
            got = lwip_recv(u, back.data(), back.size(), MSG_DONTWAIT);
            return got >= 0;
        }, 10 * kSeconds));
        ASSERT_EQ(got, 1000);
        back.resize(1000);
        EXPECT_TRUE(back == datagram);
        EXPECT_EQ(lwip_close(u), 0);

        // TCP: 256 KB out and back through SNDCP's segmentation both ways.
        const INT32 s = ConnectToTheTun(s_tcp->Port());
        ASSERT_GE(s, 1);
        const std::vector<std::uint8_t> data = bearer::Pattern(256 * 1024, 56);
        std::vector<std::uint8_t> echoed;
        EXPECT_TRUE(EchoThrough(s, data, echoed, 120 * kSeconds)) << echoed.size() << " bytes back";
        EXPECT_TRUE(echoed == data);
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        EXPECT_TRUE(gb_double::PumpUntil([s] { return !SocketEvents(s, EV_CFW_TCPIP_SOCKET_CLOSE_RSP).empty(); },
                                         15 * kSeconds)) << "no close response";
        Deactivate();
    });
    EXPECT_GT(s_dns->BytesReceived(), 0u);
    EXPECT_GE(s_tcp->BytesReceived(), 256u * 1024u);
    s_tcp.reset();
    s_udp.reset();
    s_dns.reset();
}

}  // namespace

// libosmogb's BSSGP hands its users what it received; the double reads its PDUs itself.
struct osmo_prim_hdr;
extern "C" int bssgp_prim_cb(osmo_prim_hdr*, void*) { return 0; }

// The framework's clock requests reach the power manager, which these runs leave out.
extern "C" void csw_SetResourceActivity(CSW_LP_RESOURCE_T, CSW_SYS_FREQ_T) {}
