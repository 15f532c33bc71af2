// The framework socket API and its events, over two looping interfaces: the module's sockets at
// 10.0.2.15 talk to peers at 10.0.2.2 made on the core's raw TCP and UDP interface (whose own
// control blocks, like the MQTT client's, produce no socket event).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cfw_events.h"
#include "cfw_tcpip.h"
#include "lwip/icmp.h"
#include "lwip/ip6.h"
#include "lwip/prot/ip6.h"
#include "lwip/inet_chksum.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
#include "net_fixture.h"

namespace {

using cfw_test::App;
using cfw_test::CfwTest;
using namespace net_test;

// Ports are in host byte order: the raw calls take them as they stand, and PeerAddr swaps them for
// the socket calls. Port 7 serves the TCP and the UDP echo.
constexpr u16_t kEchoPort = 7;
constexpr u16_t kSinkPort = 9;

// The peer: TCP echo on port 7, TCP sink on port 9 (never reads: its window fills), UDP echo on 7.
struct Peer {
    // Overwritten by each accept and not cleared when the connection ends, so use it while the
    // connection just made is alive, and from within InCore.
    tcp_pcb* last = nullptr;   // the newest connection accepted
};
// Set by Accepted in the core and read by the tests. SetUp resets it once per test, so after a
// second Start it still points at the earlier connection until a new one is accepted.
Peer g_peer;

// Sends each received pbuf straight back. A null pbuf is lwIP's notice of the module's FIN; the
// peer leaves its own half open, so the connection ends on this side only when a test closes or
// aborts it.
err_t EchoRecv(void*, tcp_pcb* pcb, pbuf* p, err_t)
{
    if (p == nullptr) { return ERR_OK; }
    // The bytes are copied out because the pbuf is freed before the write. TCP_WRITE_FLAG_COPY
    // then makes lwIP take its own copy, as this vector is gone once the callback returns.
    std::vector<u8_t> bytes(p->tot_len);
    (void)pbuf_copy_partial(p, bytes.data(), p->tot_len, 0);
    // Opens the receive window again by what was taken; without it the window would shrink with
    // each segment until the module could send no more. It reads tot_len, so it must precede
    // pbuf_free.
    tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
    (void)tcp_write(pcb, bytes.data(), static_cast<u16_t>(bytes.size()), TCP_WRITE_FLAG_COPY);
    (void)tcp_output(pcb);
    // ERR_OK tells lwIP that the callback has taken the pbuf. Any error but ERR_ABRT would make
    // lwIP keep the freed pbuf and deliver it again.
    return ERR_OK;
}

// Takes the data but never opens its window again: the module's sends stall.
err_t SinkRecv(void*, tcp_pcb*, pbuf* p, err_t)
{
    // Freed without tcp_recved: the memory comes back but the advertised window does not.
    if (p != nullptr) { pbuf_free(p); }
    return ERR_OK;
}

// Runs in the core for each new connection. lwIP hands the listener's tcp_arg on to the
// connections it accepts, so arg tells the sink's listener (non-null) from the echo's (null).
err_t Accepted(void* arg, tcp_pcb* pcb, err_t err)
{
    if (err != ERR_OK || pcb == nullptr) { return ERR_VAL; }
    g_peer.last = pcb;
    tcp_recv(pcb, arg != nullptr ? SinkRecv : EchoRecv);
    return ERR_OK;
}

void UdpEcho(void*, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port)
{
    (void)udp_sendto_if(pcb, p, addr, port, ip_current_netif());   // back out of the peer's interface
    // udp_sendto_if does not take over the pbuf, so the callback, which owns it, frees it after
    // the send.
    pbuf_free(p);
}

// Makes the peers' control blocks. The raw interface may only be used in the core's context, hence
// InCore; the callbacks above then run there too.
void StartPeers()
{
    ASSERT_TRUE(InCore([] {
        ip_addr_t any = IPADDR4_INIT(0);
        for (u16_t port : {kEchoPort, kSinkPort}) {
            tcp_pcb* l = tcp_new();
            ASSERT_EQ(tcp_bind(l, &any, port), ERR_OK);
            // tcp_listen frees the block it is given and returns another, so l must be replaced,
            // and the argument and accept callback are set on the new one.
            l = tcp_listen(l);
            // The 1 is a mark that Accepted compares with null; it is never dereferenced.
            tcp_arg(l, port == kSinkPort ? reinterpret_cast<void*>(1) : nullptr);
            tcp_accept(l, Accepted);
        }
        udp_pcb* u = udp_new();
        ip_addr_t peer = IPADDR4_INIT_BYTES(10, 0, 2, 2);
        ASSERT_EQ(udp_bind(u, &peer, kEchoPort), ERR_OK);
        udp_recv(u, UdpEcho, nullptr);
    }));
}

CFW_TCPIP_SOCKET_ADDR PeerAddr(u16_t port, u32_t hostOrder = 0x0A000202)
{
    CFW_TCPIP_SOCKET_ADDR a{};
    a.sin_len = sizeof a;
    a.sin_family = AF_INET;
    a.sin_port = lwip_htons(port);
    a.sin_addr.s_addr = lwip_htonl(hostOrder);
    return a;
}

// The events the owner task received for socket s, as (event, nParam2).
std::vector<std::pair<UINT32, INT32>> EventsOf(INT32 s)
{
    // Keeps the order of arrival and leaves App() untouched, so the result covers everything since
    // the last App().clear(). As socket numbers are reused, the events of an earlier socket with
    // this number are included.
    std::vector<std::pair<UINT32, INT32>> out;
    for (const COS_EVENT& ev : App()) {
        if (ev.nParam1 == static_cast<UINT32>(s)) { out.emplace_back(ev.nEventId, static_cast<INT32>(ev.nParam2)); }
    }
    return out;
}

size_t CountOf(INT32 s, UINT32 event)
{
    size_t n = 0;
    for (const auto& e : EventsOf(s)) { n += e.first == event ? 1 : 0; }
    return n;
}

// A test calls Start inside Run, acts through the socket calls and through InCore on g_peer.last,
// sleeps in simulated time so that the core can work, then checks the events in App().
class NetSocketTest : public CfwTest {
protected:
    Loop loop;
    void SetUp() override
    {
        CfwTest::SetUp();
        g_peer = Peer{};
        g_failMessages = 0;
    }
    // Power on, the two interfaces and the peers.
    void Start()
    {
        // The order counts: the interfaces and the peers are set up in the core that the power-on
        // brings up.
        cfw_test::PowerOn();
        loop.Add();
        StartPeers();
    }
    // A socket of the type connected to the peer's port (a TCP one established).
    static INT32 Connected(int type, u16_t port)
    {
        // The checks here are EXPECT because gtest's ASSERT macros return without a value, which a
        // function returning INT32 cannot do.
        const INT32 s = CFW_TcpipSocket(AF_INET, static_cast<UINT8>(type), 0);
        CFW_TCPIP_SOCKET_ADDR to = PeerAddr(port);
        EXPECT_EQ(CFW_TcpipSocketConnect(s, &to, sizeof to), 0);
        // The connect of a stream returns 0 while the handshake is still under way; these 10 ms
        // let it finish and the peer's Accepted set g_peer.last.
        SleepMs(10);
        return s;
    }
};

TEST_F(NetSocketTest, ATcpSocketConnectsSendsReceivesAndSeesThePeersCloseOnce)
{
    Run([&] {
        Start();
        SleepMs(61000);   // the cyclic timers of an idle core have run and stopped
        // Taken with the interfaces and listeners already up, so the comparison at the end must
        // come before loop.Remove().
        const UINT32 blocks = g_CosMallocNum;
        // The last argument is the caller's own value, expected back in nParam3 of each event.
        const INT32 s = CFW_TcpipSocketEX(AF_INET, SOCK_STREAM, 0, nullptr, 0x55);
        ASSERT_EQ(s, 1);
        CFW_TCPIP_SOCKET_ADDR to = PeerAddr(kEchoPort);
        EXPECT_EQ(CFW_TcpipSocketConnect(s, &to, sizeof to), 0);   // non-blocking: in progress
        SleepMs(10);
        EXPECT_EQ(cfw_socket_map[s].status, CFW_SOCKET_CONNECTED);
        std::vector<UINT8> data(3000);
        // The pattern is i * 7 modulo 256, for example 3 at i = 37 (259 - 256). It repeats only
        // every 256 bytes, so most lost, doubled or shifted pieces show in the memcmp.
        for (size_t i = 0; i < data.size(); ++i) { data[i] = static_cast<UINT8>(i * 7); }
        EXPECT_EQ(CFW_TcpipSocketSend(s, data.data(), static_cast<UINT16>(data.size()), 0), 3000);
        SleepMs(100);
        std::vector<UINT8> back(4000);
        INT32 got = 0;
        // Appends each piece behind the last until a call returns 0. The 1000 spare bytes keep the
        // requested size above 0 after all 3000 have come and would let surplus bytes show in got.
        for (INT32 r; (r = CFW_TcpipSocketRecv(s, back.data() + got, static_cast<UINT16>(back.size() - got), 0)) > 0;) { got += r; }
        ASSERT_EQ(got, 3000);
        EXPECT_EQ(std::memcmp(back.data(), data.data(), 3000), 0);
        // This call gives 0 where lwip_recv on a non-blocking socket gives -1 with EWOULDBLOCK, so
        // 0 alone does not mean that the peer has closed.
        EXPECT_EQ(CFW_TcpipSocketRecv(s, back.data(), 100, 0), 0);   // nothing waiting
        EXPECT_EQ(CFW_TcpipAckedSize(s), 3000u);
        // The peer closes first, so it is the peer's block that later sits in TIME-WAIT.
        ASSERT_TRUE(InCore([] { (void)tcp_close(g_peer.last); }));
        SleepMs(10);
        EXPECT_EQ(cfw_socket_map[s].status, CFW_SOCKET_CLOSING);
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        SleepMs(100);
        const auto events = EventsOf(s);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), std::make_pair(EV_CFW_TCPIP_SOCKET_CONNECT_RSP, 0));
        // Sums, not event counts: how the 3000 bytes are split over acknowledgements and segments
        // is left open.
        INT32 acked = 0;
        INT32 received = 0;
        for (const auto& [ev, p2] : events) {
            acked += ev == EV_CFW_TCPIP_SOCKET_SEND_RSP ? p2 : 0;
            received += ev == EV_CFW_TCPIP_REV_DATA_IND ? p2 : 0;
        }
        EXPECT_EQ(acked, 3000);
        EXPECT_EQ(received, 3000);
        EXPECT_EQ(CountOf(s, EV_CFW_TCPIP_CLOSE_IND), 1u);
        EXPECT_EQ(CountOf(s, EV_CFW_TCPIP_SOCKET_CLOSE_RSP), 1u);
        EXPECT_EQ(events.back().first, EV_CFW_TCPIP_SOCKET_CLOSE_RSP);
        for (const COS_EVENT& ev : App()) { EXPECT_EQ(ev.nParam3, 0x55u) << ev.nEventId; }
        EXPECT_EQ(cfw_socket_map[s].socket_used, 0);
        // TIME-WAIT lasts twice the maximum segment lifetime, 2 x 60 s with lwIP's default. Until
        // then the peer's block is still held and the heap could not match.
        SleepMs(130000);   // TIME-WAIT ends
        EXPECT_EQ(g_CosMallocNum, blocks) << "the heap is back where it began";
        loop.Remove();
    });
}

// The peer writes `segments` one-byte segments, then closes.
void PeerWritesAndCloses(int segments)
{
    // With Nagle off and an output after each write, every byte leaves as a segment of its own;
    // otherwise lwIP could join them and the mailbox would not fill. For 0 segments only the FIN
    // is sent.
    ASSERT_TRUE(InCore([segments] {
        tcp_nagle_disable(g_peer.last);
        for (int i = 0; i < segments; ++i) {
            const u8_t b = static_cast<u8_t>(i);
            ASSERT_EQ(tcp_write(g_peer.last, &b, 1, TCP_WRITE_FLAG_COPY), ERR_OK);
            ASSERT_EQ(tcp_output(g_peer.last), ERR_OK);
        }
        ASSERT_EQ(tcp_close(g_peer.last), ERR_OK);
    }));
}

// A non-blocking receive reads what came before the peer's FIN, then the end of the stream (0)
// at once and on every later call, with one close indication; also when the FIN arrives while
// the connection's mailbox is full of unread segments.
TEST_F(NetSocketTest, AfterThePeersFinANonBlockingReceiveReturnsZeroAtOnceEveryTime)
{
    Run([&] {
        Start();
        // 0 puts the FIN into an empty mailbox, 32 behind a full one.
        for (int segments : {0, 32}) {
            // Both rounds may get the same socket number, so the first round's close indication
            // must not count in the second.
            App().clear();
            const INT32 s = Connected(SOCK_STREAM, kEchoPort);
            PeerWritesAndCloses(segments);
            SleepMs(10);
            UINT8 buf[4];
            int total = 0;
            ssize_t r = -1;
            // 32 one-byte segments need at most 32 successful reads, so 50 calls leave room for
            // some that would block, yet end the loop if the end of the stream never comes.
            for (int i = 0; i < 50 && r != 0; ++i) {
                r = lwip_recv(s, buf, sizeof buf, 0);
                if (r > 0) { total += static_cast<int>(r); }
                if (r < 0) { EXPECT_EQ(CFW_TcpipGetLastError(), EWOULDBLOCK) << segments; }
            }
            EXPECT_EQ(r, 0) << segments << ": the end of the stream";
            EXPECT_EQ(total, segments);
            for (int i = 0; i < 3; ++i) {
                // The unsigned difference stays right even if the tick counter wraps between the
                // two readings.
                const UINT32 before = COS_GetTickCount();
                EXPECT_EQ(lwip_recv(s, buf, sizeof buf, 0), 0) << segments << " " << i;
                EXPECT_LT(COS_GetTickCount() - before, COS_Msec2Tick(1)) << segments << " " << i;
            }
            EXPECT_EQ(CFW_TcpipSocketRecv(s, buf, sizeof buf, 0), 0);
            EXPECT_EQ(CountOf(s, EV_CFW_TCPIP_CLOSE_IND), 1u) << segments;
            EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        }
        loop.Remove();
    });
}

// A reset connection reports its error once, then the end of the stream, never "would block".
TEST_F(NetSocketTest, AResetConnectionReportsItsErrorOnceThenTheEndOfTheStream)
{
    Run([&] {
        Start();
        const INT32 s = Connected(SOCK_STREAM, kEchoPort);
        // tcp_abort sends a reset and frees the block, so g_peer.last dangles from here on.
        ASSERT_TRUE(InCore([] { tcp_abort(g_peer.last); }));
        SleepMs(10);
        UINT8 buf[4];
        // The error is handed out by the first receive; the calls after it must see 0, not the
        // error again.
        EXPECT_EQ(lwip_recv(s, buf, sizeof buf, 0), -1);
        EXPECT_EQ(CFW_TcpipGetLastError(), ECONNRESET);
        for (int i = 0; i < 3; ++i) { EXPECT_EQ(lwip_recv(s, buf, sizeof buf, 0), 0) << i; }
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        loop.Remove();
    });
}

// The byte counters belong to the connection: a socket number handed out again starts at 0,
// whichever call made the new socket.
TEST_F(NetSocketTest, ASocketNumberHandedOutAgainStartsItsByteCountersAtZero)
{
    Run([&] {
        Start();
        const INT32 s = Connected(SOCK_STREAM, kEchoPort);
        std::vector<UINT8> data(3000, 0x5A);
        ASSERT_EQ(CFW_TcpipSocketSend(s, data.data(), 3000, 0), 3000);
        // Sent counts at once, but acknowledged only grows when the peer's ACKs are in, so the
        // test waits before comparing both.
        SleepMs(100);
        EXPECT_EQ(CFW_TcpipSentSize(s), 3000u);
        EXPECT_EQ(CFW_TcpipAckedSize(s), 3000u);
        ASSERT_EQ(CFW_TcpipSocketClose(s), 0);
        // Made through the plain lwIP call, which does not pass through CFW_TcpipSocket: the
        // counters must be reset on this path too. The ASSERT below makes sure that it is really
        // the same number.
        const int again = lwip_socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(again, s);
        EXPECT_EQ(CFW_TcpipSentSize(again), 0u);
        EXPECT_EQ(CFW_TcpipAckedSize(again), 0u);
        CFW_TCPIP_SOCKET_ADDR to = PeerAddr(kEchoPort);
        // A socket from lwip_socket is blocking, so connect returns with the connection
        // established and no sleep is needed before the send.
        ASSERT_EQ(lwip_connect(again, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        ASSERT_EQ(lwip_send(again, data.data(), 100, 0), 100);
        SleepMs(100);
        EXPECT_EQ(CFW_TcpipAckedSize(again), 100u);
        EXPECT_EQ(lwip_close(again), 0);
        loop.Remove();
    });
}

// A blocking receive of a stream or datagram socket waits at most the receive timeout.
TEST_F(NetSocketTest, ABlockingReceiveEndsAfterTheReceiveTimeout)
{
    Run([&] {
        Start();
        for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
            const int s = lwip_socket(AF_INET, type, 0);
            CFW_TCPIP_SOCKET_ADDR to = PeerAddr(kEchoPort);
            ASSERT_EQ(lwip_connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
            // Seconds and microseconds: 500000 us is the 500 ms expected below. The echo peer
            // sends nothing unasked, so only the timeout can end the receive.
            const timeval limit{0, 500000};
            ASSERT_EQ(lwip_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
            UINT8 buf[4];
            const UINT32 before = COS_GetTickCount();
            EXPECT_EQ(lwip_recv(s, buf, sizeof buf, 0), -1) << type;
            EXPECT_EQ(CFW_TcpipGetLastError(), EWOULDBLOCK) << type;
            EXPECT_NEAR(static_cast<double>(COS_Tick2Msec(COS_GetTickCount() - before)), 500.0, 20.0) << type;
            EXPECT_EQ(lwip_close(s), 0);
        }
        loop.Remove();
    });
}

TEST_F(NetSocketTest, ASendTakesWhatFitsAndReturnsZeroWhenTheBufferIsFull)
{
    Run([&] {
        Start();
        const INT32 s = Connected(SOCK_STREAM, kSinkPort);
        std::vector<UINT8> chunk(1000, 0xA5);
        INT32 taken = 0;
        INT32 r = 0;
        // Each send may take less than the 1000 bytes offered, so the sum uses its result. The 5
        // ms let the core pass data on to the peer; the limit of 100 rounds ends the loop if the
        // sink never fills.
        for (int i = 0; i < 100 && (r = CFW_TcpipSocketSend(s, chunk.data(), 1000, 0)) > 0; ++i) {
            taken += r;
            SleepMs(5);
        }
        EXPECT_EQ(r, 0);
        // As a call takes at most 1000 bytes, reaching 23040 needs at least 24 of them.
        EXPECT_GE(taken, 23040);   // the peer's window, then our send buffer
        SleepMs(100);
        EXPECT_GE(CountOf(s, EV_CFW_TCPIP_SOCKET_SEND_RSP), 2u);
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);   // the close timeout aborts the stuck connection
        EXPECT_EQ(CountOf(s, EV_CFW_TCPIP_SOCKET_CLOSE_RSP), 1u);
        loop.Remove();
    });
}

TEST_F(NetSocketTest, AResetByThePeerGivesOneErrorIndicationAndOneCloseResponse)
{
    Run([&] {
        Start();
        const INT32 s = Connected(SOCK_STREAM, kEchoPort);
        ASSERT_TRUE(InCore([] { tcp_abort(g_peer.last); }));
        SleepMs(10);
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        SleepMs(10);
        const auto events = EventsOf(s);
        // Exactly three: the connect response, the error and the close response. A reset therefore
        // gives no EV_CFW_TCPIP_CLOSE_IND beside the error.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[1], std::make_pair(EV_CFW_TCPIP_ERR_IND, static_cast<INT32>(ERR_RST)));
        EXPECT_EQ(events[2].first, EV_CFW_TCPIP_SOCKET_CLOSE_RSP);
        loop.Remove();
    });
}

TEST_F(NetSocketTest, UdpSocketsConnectCloseAndReceiveDatagramsWithOneEventEach)
{
    Run([&] {
        Start();
        const INT32 s = Connected(SOCK_DGRAM, kEchoPort);
        UINT8 data[100] = {1, 2, 3};
        EXPECT_EQ(CFW_TcpipSocketSend(s, data, sizeof data, 0), 100);
        SleepMs(10);
        UINT8 back[200];
        CFW_TCPIP_SOCKET_ADDR from{};
        INT32 fromLen = sizeof from;
        EXPECT_EQ(CFW_TcpipSocketRecvfrom(s, back, sizeof back, 0, &from, &fromLen), 100);
        EXPECT_EQ(from.sin_port, lwip_htons(kEchoPort));
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        const auto events = EventsOf(s);
        // Comparing the whole list also shows that a datagram send, unlike a stream's, produces no
        // EV_CFW_TCPIP_SOCKET_SEND_RSP.
        const std::vector<std::pair<UINT32, INT32>> expected = {
            {EV_CFW_TCPIP_SOCKET_CONNECT_RSP, 0}, {EV_CFW_TCPIP_REV_DATA_IND, 100}, {EV_CFW_TCPIP_SOCKET_CLOSE_RSP, 0}};
        EXPECT_EQ(events, expected);
        loop.Remove();
    });
}

TEST_F(NetSocketTest, DatagramsNobodyReadsAreDroppedPastTheMailboxLimitWithoutAnEvent)
{
    Run([&] {
        Start();
        const INT32 s = Connected(SOCK_DGRAM, kEchoPort);
        UINT8 data[10] = {};
        // Nothing is read meanwhile, so the 100 echoes pile up on the same socket: 32 are kept,
        // each with its event, and 68 are dropped.
        for (int i = 0; i < 100; ++i) { ASSERT_EQ(CFW_TcpipSocketSend(s, data, sizeof data, 0), 10); }
        SleepMs(10);
        EXPECT_EQ(CountOf(s, EV_CFW_TCPIP_REV_DATA_IND), 32u);
        int read = 0;
        // Counts whole datagrams; the 0 for an empty mailbox ends the loop.
        while (CFW_TcpipSocketRecv(s, data, sizeof data, 0) == 10) { ++read; }
        EXPECT_EQ(read, 32);
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        loop.Remove();
    });
}

TEST_F(NetSocketTest, EightSocketsAtMostNumberedOneToEight)
{
    Run([&] {
        // Creating sockets needs no interface or peer, so Start is not used.
        cfw_test::PowerOn();
        std::vector<INT32> sockets;
        for (int i = 0; i < 8; ++i) { sockets.push_back(CFW_TcpipSocket(AF_INET, SOCK_DGRAM, 0)); }
        EXPECT_EQ(sockets, (std::vector<INT32>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(CFW_TcpipSocket(AF_INET, SOCK_DGRAM, 0), -1);
        EXPECT_EQ(CFW_TcpipGetLastError(), ENFILE);
        // The numbers just outside the valid 1 to 8.
        for (INT32 bad : {0, 9}) {
            EXPECT_EQ(CFW_TcpipSocketClose(bad), -1) << bad;
            EXPECT_EQ(CFW_TcpipGetLastError(), EBADF) << bad;
        }
        lwip_fd_set set;
        FD_ZERO(&set);
        FD_SET(1, &set);
        // Socket 1 is bit 0 of the set: numbers start at 1, and number n uses bit n - 1.
        EXPECT_EQ(set.fd_bits[0], 1u);
        // Closed through the plain call, a socket's entry is freed and its number taken over.
        EXPECT_EQ(lwip_close(sockets[2]), 0);
        EXPECT_EQ(cfw_socket_map[3].socket_used, 0);
        EXPECT_EQ(CFW_TcpipSocketEX(AF_INET, SOCK_DGRAM, 0, nullptr, 7), 3);
        EXPECT_EQ(cfw_socket_map[3].userParam, 7u);
        // The list still holds 3, which now names the second socket of that number, so this closes
        // all eight.
        for (INT32 s : sockets) { EXPECT_EQ(CFW_TcpipSocketClose(s), 0) << s; }
        // One response from lwip_close and one from CFW_TcpipSocketClose: the plain call reports
        // the close as well.
        EXPECT_EQ(CountOf(3, EV_CFW_TCPIP_SOCKET_CLOSE_RSP), 2u);
    });
}

// A restart with every socket open, the peer's listeners bound and the interfaces up: the next
// start has all eight socket numbers, binds the same ports and its connections carry data.
TEST_F(NetSocketTest, ARestartLeavesTheNextStartEverySocketAndPort)
{
    // Both passes expect number 1 for the stream and 2 to 8 for the datagrams. An entry left over
    // from the first pass would shift or refuse a number in the second.
    for (int start = 0; start < 2; ++start) {
        Run([&] {
            Start();
            const INT32 tcp = Connected(SOCK_STREAM, kEchoPort);
            ASSERT_EQ(tcp, 1);
            std::vector<INT32> datagrams;
            for (int i = 0; i < 7; ++i) { datagrams.push_back(CFW_TcpipSocket(AF_INET, SOCK_DGRAM, 0)); }
            EXPECT_EQ(datagrams, (std::vector<INT32>{2, 3, 4, 5, 6, 7, 8}));
            UINT8 hello[] = {'h', 'i'};
            ASSERT_EQ(CFW_TcpipSocketSend(tcp, hello, sizeof hello, 0), 2);
            SleepMs(100);
            UINT8 back[4] = {};
            EXPECT_EQ(CFW_TcpipSocketRecv(tcp, back, sizeof back, 0), 2);
            // The peer resets the connection (no timer left running); no socket is closed, the
            // chip restarts under them.
            ASSERT_TRUE(InCore([] { tcp_abort(g_peer.last); }));
            SleepMs(10);
        });
    }
}

// A task still waiting in select when the chip stops leaves its wait record on the stack the
// chip abandons. The next start's select must neither link its record to the forgotten one nor
// be woken through it.
struct Selection {
    INT32 socket = 0;
    timeval* limit = nullptr;   // none: for ever
    int result = -2;            // -2: still waiting
};
// Global because the task gets no argument and may still be waiting when the test's lambda has
// returned.
Selection g_selection;

// Runs as its own task and blocks in select on its own stack. The result is written only when
// select returns, so -2 means that it is still waiting.
void Selector(void*)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(g_selection.socket, &readable);
    g_selection.result = lwip_select(g_selection.socket + 1, &readable, nullptr, nullptr, g_selection.limit);
}

TEST_F(NetSocketTest, ASelectWaitingWhenTheChipStopsIsForgottenByTheNextStart)
{
    // Declared outside the loop because the other task reads it through a pointer.
    timeval second{1, 0};
    // The first pass leaves a select waiting without limit; the second checks that a new one works
    // after that.
    for (timeval* limit : {static_cast<timeval*>(nullptr), &second}) {
        g_selection = Selection{.limit = limit};
        Run([&] {
            Start();
            // The socket must be stored before the task is created, as Selector reads it when it
            // starts.
            g_selection.socket = Connected(SOCK_DGRAM, kEchoPort);
            (void)COS_CreateTask(Selector, nullptr, nullptr, 1024, 220, 0, 0, "Selector");
            SleepMs(10);
            if (limit == nullptr) { return; }   // the chip stops under the waiting select
            UINT8 hello[] = {'h', 'i'};
            // The peer's echo makes the socket readable. The result is read after 100 ms, well
            // before the 1 s limit, so a 1 can only come from that wake-up and not from the
            // timeout.
            ASSERT_EQ(CFW_TcpipSocketSend(g_selection.socket, hello, sizeof hello, 0), 2);
            SleepMs(100);
            EXPECT_EQ(g_selection.result, 1);
            EXPECT_EQ(lwip_close(g_selection.socket), 0);
            loop.Remove();
        });
        NewChip();
    }
}

// An ICMP echo reply to 10.0.2.15 whose bytes 12 to 15 hold `socket` (the system's byte order).
std::vector<u8_t> EchoReply(UINT32 socket)
{
    std::vector<u8_t> p = {0x45, 0, 0, 48, 0, 1, 0, 0, 64, 1, 0, 0, 10, 0, 2, 2, 10, 0, 2, 15};
    std::vector<u8_t> icmp = {0, 0, 0, 0, 0x12, 0x34, 0x00, 0x05, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(&icmp[12], &socket, 4);
    // Both sums are taken while their own field is still 0, and this one after the socket number
    // is in place. inet_chksum returns the value in network order, so it is copied in without a
    // swap.
    const u16_t isum = inet_chksum(icmp.data(), static_cast<u16_t>(icmp.size()));
    std::memcpy(&icmp[2], &isum, 2);
    const u16_t hsum = inet_chksum(p.data(), 20);
    std::memcpy(&p[10], &hsum, 2);
    p.insert(p.end(), icmp.begin(), icmp.end());
    return p;
}

TEST_F(NetSocketTest, EchoRepliesReachOnlyTheSocketTheyName)
{
    Run([&] {
        Start();
        for (int i = 0; i < 3; ++i) { ASSERT_EQ(CFW_TcpipSocketEX(AF_INET, SOCK_DGRAM, 0, nullptr, 0x33), i + 1); }
        App().clear();
        // 3 is open, 0 and 9 lie just outside the range, and 0x7FFFFFFF would index far past the
        // table if it were used unchecked. Only the first may give an event.
        for (UINT32 named : {3u, 0u, 9u, 0x7FFFFFFFu}) { Receive(loop.module, EchoReply(named)); }
        SleepMs(10);
        ASSERT_EQ(App().size(), 1u);
        EXPECT_EQ(App()[0].nEventId, EV_CFW_ICMP_DATA_IND);
        // nParam1 carries the reply's bytes 8 to 11 as they lie in memory, so the expected word is
        // built by memcpy, not written as a constant that would depend on the byte order.
        UINT32 word;
        const u8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
        std::memcpy(&word, bytes, 4);
        EXPECT_EQ(App()[0].nParam1, word);
        // The identifier in the upper half and the sequence number in the lower: 0x1234 << 16 | 5.
        EXPECT_EQ(App()[0].nParam2, 0x12340005u);
        EXPECT_EQ(App()[0].nParam3, 0x33u);
        for (INT32 s = 1; s <= 3; ++s) { EXPECT_EQ(CFW_TcpipSocketClose(s), 0); }
        loop.Remove();
    });
}

// The same as an ICMPv6 echo reply (type 129) from fe80::2 to fe80::f, checksummed.
std::vector<u8_t> Echo6Reply(UINT32 socket)
{
    std::vector<u8_t> icmp = {129, 0, 0, 0, 0x12, 0x34, 0x00, 0x05, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0};
    std::memcpy(&icmp[12], &socket, 4);
    ip6_addr_t src;
    ip6_addr_t dst;
    IP6_ADDR(&src, PP_HTONL(0xFE800000), 0, 0, PP_HTONL(2));
    IP6_ADDR(&dst, PP_HTONL(0xFE800000), 0, 0, PP_HTONL(0xF));
    // The pbuf exists only for ip6_chksum_pseudo, which works on pbufs.
    pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(icmp.size()), PBUF_RAM);
    (void)pbuf_take(p, icmp.data(), static_cast<u16_t>(icmp.size()));
    // ICMPv6 sums a pseudo-header with both addresses as well, so these must equal the ones in the
    // packet below. IPv6 itself has no header checksum.
    const u16_t sum = ip6_chksum_pseudo(p, IP6_NEXTH_ICMP6, p->tot_len, &src, &dst);
    pbuf_free(p);
    std::memcpy(&icmp[2], &sum, 2);
    std::vector<u8_t> packet = {0x60, 0, 0, 0, 0, static_cast<u8_t>(icmp.size()), IP6_NEXTH_ICMP6, 64};
    // ip6_addr_t holds its words in network order, so the 16 bytes are copied as they are.
    packet.insert(packet.end(), reinterpret_cast<u8_t*>(src.addr), reinterpret_cast<u8_t*>(src.addr) + 16);
    packet.insert(packet.end(), reinterpret_cast<u8_t*>(dst.addr), reinterpret_cast<u8_t*>(dst.addr) + 16);
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    return packet;
}

TEST_F(NetSocketTest, AnIcmp6EchoReplyReachesTheSocketItNamesAsAnIcmpOneDoes)
{
    Run([&] {
        Start();
        ASSERT_TRUE(InCore([&] {
            ip6_addr_t own;
            IP6_ADDR(&own, PP_HTONL(0xFE800000), 0, 0, PP_HTONL(0xF));
            netif_ip6_addr_set(&loop.module.nif, 0, &own);
            // Setting the state directly skips duplicate address detection; a tentative address
            // would not take the packet in.
            netif_ip6_addr_set_state(&loop.module.nif, 0, IP6_ADDR_PREFERRED);
        }));
        for (int i = 0; i < 3; ++i) { ASSERT_EQ(CFW_TcpipSocketEX(AF_INET, SOCK_DGRAM, 0, nullptr, 0x66), i + 1); }
        App().clear();
        for (UINT32 named : {3u, 0u, 9u}) { Receive(loop.module, Echo6Reply(named)); }
        SleepMs(10);
        ASSERT_EQ(App().size(), 1u);
        EXPECT_EQ(App()[0].nEventId, EV_CFW_ICMP_DATA_IND);
        EXPECT_EQ(App()[0].nParam2, 0x12340005u);
        EXPECT_EQ(App()[0].nParam3, 0x66u);
        for (INT32 s = 1; s <= 3; ++s) { EXPECT_EQ(CFW_TcpipSocketClose(s), 0); }
        loop.Remove();
    });
}

TEST_F(NetSocketTest, LosingTheInterfaceTellsConnectedAndBoundSocketsButNotAListener)
{
    Run([&] {
        Start();
        const INT32 tcp = Connected(SOCK_STREAM, kEchoPort);
        const INT32 udp = CFW_TcpipSocket(AF_INET, SOCK_DGRAM, 0);
        CFW_TCPIP_SOCKET_ADDR own = PeerAddr(5000, 0x0A00020F);
        ASSERT_EQ(CFW_TcpipSocketBind(udp, &own, sizeof own), 0);
        const INT32 listener = CFW_TcpipSocket(AF_INET, SOCK_STREAM, 0);
        own.sin_port = lwip_htons(5001);
        ASSERT_EQ(CFW_TcpipSocketBind(listener, &own, sizeof own), 0);
        ASSERT_EQ(lwip_listen(listener, 1), 0);
        SleepMs(10);
        // Drops the connect response so that the lists below hold only what the loss of the
        // interface caused.
        App().clear();
        loop.module.Remove();
        SleepMs(10);
        // The loss is reported before the abort that follows from it, and the status below stays
        // at the loss. The datagram socket has no connection to abort and gets the first event
        // only.
        const std::vector<std::pair<UINT32, INT32>> tcpEvents = {{EV_CFW_TCPIP_BEARER_LOSING_IND, 0},
                                                                 {EV_CFW_TCPIP_ERR_IND, ERR_ABRT}};
        EXPECT_EQ(EventsOf(tcp), tcpEvents);
        EXPECT_EQ(cfw_socket_map[tcp].status, CFW_SOCKET_BEARER_LOSING);
        EXPECT_EQ(EventsOf(udp), (std::vector<std::pair<UINT32, INT32>>{{EV_CFW_TCPIP_BEARER_LOSING_IND, 0}}));
        EXPECT_TRUE(EventsOf(listener).empty());
        for (INT32 s : {tcp, udp, listener}) { EXPECT_EQ(CFW_TcpipSocketClose(s), 0); }
        // The module's interface is already gone, so only the peer's is removed here.
        loop.peer.Remove();
    });
}

}  // namespace
