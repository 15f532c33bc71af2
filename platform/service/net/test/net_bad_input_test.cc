// Bad input from the network and from an application's arguments: dropped or refused, counted,
// and never a stop of the system or a read outside a buffer. Seeded, bounded loops.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "cfw_events.h"
#include "cfw_tcpip.h"
#include "lwip/inet_chksum.h"
#include "lwip/stats.h"
#include "net_fixture.h"

namespace {

using cfw_test::App;
using cfw_test::CfwTest;
using namespace net_test;

// An IPv4 packet from 10.0.2.2 to 10.0.2.15 with the protocol and payload, header checksummed.
std::vector<u8_t> Ipv4(u8_t proto, const std::vector<u8_t>& payload, u16_t fragment = 0, u16_t id = 1)
{
    const auto total = static_cast<u16_t>(20 + payload.size());
    // `fragment` fills the header's flags and offset field: 0x2000 says that more fragments
    // follow, and the low 13 bits count the offset in units of 8 bytes.
    std::vector<u8_t> p = {0x45, 0, static_cast<u8_t>(total >> 8), static_cast<u8_t>(total),
                           static_cast<u8_t>(id >> 8), static_cast<u8_t>(id), static_cast<u8_t>(fragment >> 8),
                           static_cast<u8_t>(fragment), 64, proto, 0, 0, 10, 0, 2, 2, 10, 0, 2, 15};
    const u16_t sum = inet_chksum(p.data(), 20);
    std::memcpy(&p[10], &sum, 2);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Makes the header checksum right again after a change, so that the changed field itself is judged
// and not the checksum. The old sum must be zeroed first, as the new one is taken over all 20
// bytes.
void Rechecksum(std::vector<u8_t>& p)
{
    p[10] = p[11] = 0;
    const u16_t sum = inet_chksum(p.data(), 20);
    std::memcpy(&p[10], &sum, 2);
}

// A TCP segment to port 5001 whose data offset claims 15 words in a 24-byte segment.
std::vector<u8_t> TcpOptionsPastHeader()
{
    // The 0xF0 gives a header of 15 * 4 = 60 bytes, though the fixed 20 and a 4-byte option are
    // all there is.
    std::vector<u8_t> t = {0x30, 0x39, 0x13, 0x89, 0, 0, 0, 1, 0, 0, 0, 0, 0xF0, 0x02, 0xFF, 0xFF, 0, 0, 0, 0,
                           2, 4, 5, 0xB4};
    return Ipv4(6, t);
}

struct Malformed {
    const char* name;
    std::vector<u8_t> packet;
};

std::vector<Malformed> MalformedPackets()
{
    std::vector<u8_t> udp(16, 0);
    std::vector<Malformed> out;
    auto v = Ipv4(17, udp);
    v[0] = 0x55;
    Rechecksum(v);
    out.push_back({"bad version", v});
    v = Ipv4(17, udp);
    v[0] = 0x44;
    Rechecksum(v);
    out.push_back({"header length below 5", v});
    v = Ipv4(17, udp);
    // The packet is 36 bytes long but claims 200.
    v[3] = 200;
    Rechecksum(v);
    out.push_back({"total length past the data", v});
    v = Ipv4(17, udp);
    // Left without Rechecksum, as the wrong sum is the case itself.
    v[10] ^= 0xFF;
    out.push_back({"bad header checksum", v});
    out.push_back({"first of two overlapping fragments", Ipv4(17, std::vector<u8_t>(32, 1), 0x2000, 7)});
    // The first covers bytes 0 to 31; this one starts at 2 * 8 = 16 and overlaps it up to 31. Both
    // say that more follows, so the datagram is never completed.
    out.push_back({"second overlapping the first", Ipv4(17, std::vector<u8_t>(32, 2), 0x2002, 7)});
    out.push_back({"TCP options past the header", TcpOptionsPastHeader()});
    return out;
}

class NetBadInputTest : public CfwTest {};

TEST_F(NetBadInputTest, MalformedDownlinkPacketsAreDroppedAndCounted)
{
    TestNetif n;
    Run([&] {
        cfw_test::PowerOn();
        n.Add(0x0A00020F);
        const INT32 s = CFW_TcpipSocket(AF_INET, SOCK_DGRAM, 0);
        const auto before = lwip_stats;
        for (const Malformed& m : MalformedPackets()) { Receive(n, m.packet); }
        SleepMs(5000);   // the incomplete datagram times out as well
        const auto& after = lwip_stats;
        // One for each entry of MalformedPackets; a new entry there changes this number.
        EXPECT_EQ(after.ip.recv - before.ip.recv, 7);
        // The layers count their drops apart, so the three are added up.
        EXPECT_GE((after.ip.drop - before.ip.drop) + (after.tcp.drop - before.tcp.drop) +
                      (after.ip_frag.drop - before.ip_frag.drop),
                  6);
        EXPECT_EQ(after.udp.recv, before.udp.recv);
        EXPECT_TRUE(App().empty());
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        n.Remove();
    });
}

TEST_F(NetBadInputTest, RandomDownlinkPacketsNeverStopTheSystem)
{
    TestNetif n;
    Run([&] {
        cfw_test::PowerOn();
        n.Add(0x0A00020F);
        std::mt19937 rng(56);
        const std::vector<u8_t> seeds[] = {Ipv4(17, std::vector<u8_t>(40, 0)), Ipv4(6, std::vector<u8_t>(40, 0)),
                                           Ipv4(1, std::vector<u8_t>(40, 0)), Ipv4(17, std::vector<u8_t>(40, 0), 0x2000)};
        for (int i = 0; i < 2000; ++i) {
            std::vector<u8_t> p = seeds[rng() % std::size(seeds)];
            // The length varies from 20 to 79 bytes while the seeds' headers claim 60, so packets
            // come both cut short and with extra bytes behind, even before a bit flips.
            p.resize(20 + rng() % 60, 0);
            const int flips = 1 + static_cast<int>(rng() % 6);
            for (int f = 0; f < flips; ++f) { p[rng() % p.size()] ^= static_cast<u8_t>(1u << (rng() % 8)); }
            // About half the packets get a right header checksum; otherwise a flip in the header
            // would mostly end at that check, and the code behind it would see little.
            if (rng() % 2 != 0) { Rechecksum(p); }
            Receive(n, p);
            if (i % 50 == 0) { SleepMs(1); }
        }
        SleepMs(6000);
        n.Remove();
    });
}

TEST_F(NetBadInputTest, SocketCallsWithBadArgumentsFailWithoutStoppingTheSystem)
{
    Run([&] {
        cfw_test::PowerOn();
        SleepMs(61000);   // the idle core's timers have stopped
        // Counted before the sockets are made, so that the comparison at the end covers them and
        // whatever the calls allocated.
        const UINT32 blocks = g_CosMallocNum;
        const INT32 tcp = CFW_TcpipSocket(AF_INET, SOCK_STREAM, 0);
        const INT32 udp = CFW_TcpipSocket(AF_INET, SOCK_DGRAM, 0);
        std::mt19937 rng(57);
        const INT32 numbers[] = {-1, 0, tcp, udp, 8, 9, 1000};
        UINT8 buffer[16] = {};
        CFW_TCPIP_SOCKET_ADDR addr{};
        for (int i = 0; i < 300; ++i) {
            const INT32 s = numbers[rng() % std::size(numbers)];
            // A null buffer goes with length 0, but a null address keeps its random length of 0 to
            // 19.
            UINT8* data = rng() % 2 != 0 ? buffer : nullptr;
            CFW_TCPIP_SOCKET_ADDR* a = rng() % 2 != 0 ? &addr : nullptr;
            addr.sin_family = static_cast<u8_t>(rng() % 12);
            addr.sin_len = static_cast<u8_t>(rng() % 20);
            const auto len = static_cast<UINT8>(rng() % 20);
            switch (rng() % 6) {
            case 0: (void)CFW_TcpipSocketConnect(s, a, len); break;
            case 1: (void)CFW_TcpipSocketBind(s, a, len); break;
            case 2: (void)CFW_TcpipSocketSend(s, data, data != nullptr ? sizeof buffer : 0, 0); break;
            case 3: (void)CFW_TcpipSocketSendto(s, data, data != nullptr ? sizeof buffer : 0, 0, a, len); break;
            case 4: (void)CFW_TcpipSocketRecv(s, data, data != nullptr ? sizeof buffer : 0, 0); break;
            default: {
                // Ranges from -10 to 29, so negative address lengths are tried as well.
                INT32 fromLen = static_cast<INT32>(rng() % 40) - 10;
                (void)CFW_TcpipSocketRecvfrom(s, data, data != nullptr ? sizeof buffer : 0, 0, a, &fromLen);
            }
            }
        }
        for (INT32 s : {tcp, udp}) { (void)CFW_TcpipSocketClose(s); }
        // Gives the core time to release what the closed sockets held before the blocks are
        // counted.
        SleepMs(1000);
        EXPECT_EQ(g_CosMallocNum, blocks);
    });
}

}  // namespace
