// The framework's side of a PDP context on the network on loopback (see pdp_live.h).
#include "pdp_live.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "api_msg.h"
#include "itf_il.h"
#include "itf_snd.h"
#include "sm_itf.h"
#include "sxr_queu.h"
#include "sxr_tim.h"
#include "task_bench.h"

namespace pdp_live {

namespace {

constexpr u32 kSim = 0;
constexpr u32 kSeconds = 1000;   // in the waits' milliseconds
constexpr u8 kDataHeadRoom = 45;   // room the framework leaves for SNDCP's and LLC's heads

// Copies the object as it lies in memory, padding included, so T must be a plain struct with the
// layout of the message body.
template <typename T>
Bytes BytesOf(const T& body)
{
    const u8* p = reinterpret_cast<const u8*>(&body);
    return Bytes(p, p + sizeof body);
}

// Only looks: the message stays recorded, so the same id can be taken afterwards.
bool Arrived(u32 id) { return !task_bench::Of(task_bench::Message(id, kSim)).empty(); }

// One's complement sum of 16-bit words, high octet first; an odd last octet counts as the high
// half of a word. Run over data that already contains its correct checksum it gives 0, which
// ExpectEchoReply uses.
u16 InternetChecksum(const u8* p, size_t n)
{
    u32 sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) { sum += static_cast<u32>(p[i] << 8 | p[i + 1]); }
    if (n % 2 != 0) { sum += static_cast<u32>(p[n - 1] << 8); }
    // Carries are added back in until none is left: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF, which
    // inverts to 0.
    while (sum >> 16 != 0) { sum = (sum & 0xFFFF) + (sum >> 16); }
    return static_cast<u16>(~sum);
}

}  // namespace

// The context is filled only after the confirm has passed its checks. A failed ASSERT merely
// returns from here, so the caller should look for a fatal failure before using ctx.
void Activate(Context& ctx, const WaitUntil& wait)
{
    api_PdpCtxActivateReq_t req{};
    req.NSapi = kNsapi;
    req.QoSLen = 11;
    req.QoS[0] = 0x23;   // delay class 4, reliability class 3
    req.QoS[1] = 0x72;   // peak throughput 7, precedence 2
    req.QoS[2] = 0x1F;   // mean throughput best effort
    req.PDPAddLen = 2;
    req.PDPAddress[0] = 0x01;   // IETF
    req.PDPAddress[1] = 0x21;   // IPv4, none yet
    // An access point name is made of labels, each behind its length: 8 and the eight letters make
    // 9 octets, without the literal's closing zero.
    req.APNLen = 9;
    std::memcpy(req.AccessPointName, "\x08internet", 9);
    // The framework's request for DNS servers: an IPCP Configure-Request with both addresses
    // zero, and the 3GPP container asking for the DNS servers' IPv4 addresses.
    const Bytes pco = {0x80, 0x80, 0x21, 0x10, 0x01, 0x00, 0x00, 0x10, 0x81, 0x06, 0, 0, 0, 0,
                       0x83, 0x06, 0,    0,    0,    0,    0x00, 0x0D, 0x00};
    // These are 23 octets: 1 in front, 3 for the IPCP protocol number and length, 16 of IPCP (a
    // head of 4 and two options of 6, hence 0x10 in both length fields) and 3 for the empty
    // container. An added option changes both lengths.
    req.ProtocolCfgOptionLen = static_cast<u8>(pco.size());
    std::copy(pco.begin(), pco.end(), req.ProtocolCfgOption);
    task_bench::Post(SM_MBX, SM_PDP_CTXACTIVATE_REQ, kSim, BytesOf(req));
    // Waiting for either answer lets a rejection fail at once with its cause instead of running
    // into the timeout.
    ASSERT_TRUE(wait([] { return Arrived(SM_PDP_CTXACTIVATE_CNF) || Arrived(SM_PDP_CTXACTIVATE_REJ); },
                                     20 * kSeconds))
        << "no answer to the activation";
    ASSERT_TRUE(Arrived(SM_PDP_CTXACTIVATE_CNF)) << "rejected, cause "
                                                 << int(task_bench::Of(task_bench::Message(SM_PDP_CTXACTIVATE_REJ))[0].At(1));
    // Taken out of the record, so a later activation waits for its own confirm.
    const task_bench::Got got = task_bench::Take(task_bench::Message(SM_PDP_CTXACTIVATE_CNF, kSim))[0];
    api_PdpCtxActivateCnf_t cnf;
    ASSERT_GE(got.body.size(), sizeof cnf);
    std::memcpy(&cnf, got.body.data(), sizeof cnf);
    // The two type octets, as in the request, and the four of the assigned IPv4 address.
    ASSERT_EQ(cnf.PDPAddLen, 6);
    EXPECT_EQ(cnf.PDPAddress[0], 0x01);
    EXPECT_EQ(cnf.PDPAddress[1], 0x21);
    EXPECT_EQ(Bytes(cnf.PDPAddress + 2, cnf.PDPAddress + 5), (Bytes{10, 45, 0})) << "an address of the GGSN's pool";
    EXPECT_GE(cnf.PDPAddress[5], 2) << "the pool's first address is the GGSN's own";
    ctx.smIndex = cnf.SmIndex;
    std::memcpy(ctx.address, cnf.PDPAddress + 2, 4);
    // The GGSN's answer names its DNS server (osmo-ggsn.cfg: dns 0 10.45.0.1); printed, it is a
    // row of the framework's DNS walk tests.
    ASSERT_LE(cnf.ProtocolCfgOptionLen, sizeof cnf.ProtocolCfgOption);
    const Bytes answer(cnf.ProtocolCfgOption, cnf.ProtocolCfgOption + cnf.ProtocolCfgOptionLen);
    std::printf("the GGSN's PCO:");
    for (u8 o : answer) { std::printf(" %02x", o); }
    std::printf("\n");
    // The whole option is searched for, wherever it stands in the answer; its length 6 includes
    // the type and length octets.
    const Bytes primary = {0x81, 0x06, 10, 45, 0, 1};
    EXPECT_NE(std::search(answer.begin(), answer.end(), primary.begin(), primary.end()), answer.end())
        << "IPCP's primary DNS server is the GGSN's";
}

// Needs the index a successful Activate stored. The confirm is taken from the record, so a later
// deactivation cannot mistake it for its own.
void Deactivate(const Context& ctx, const WaitUntil& wait)
{
    task_bench::Post(SM_MBX, SM_PDP_CTXDEACTIVATE_REQ, kSim, BytesOf(api_PdpCtxDeactivateReq_t{ctx.smIndex, 36}));
    ASSERT_TRUE(wait([] { return Arrived(SM_PDP_CTXDEACTIVATE_CNF); }, 10 * kSeconds))
        << "no deactivation";
    EXPECT_EQ(task_bench::Take(task_bench::Message(SM_PDP_CTXDEACTIVATE_CNF, kSim))[0].At(0), ctx.smIndex);
}

Bytes EchoRequest(const u8 from[4], const u8 to[4], u16 seq, size_t payload)
{
    // An IPv4 header without options is 20 octets and the ICMP head 8: a payload of 32 gives 60,
    // written as 00 3C. The field has 16 bits, so the payload can be 65507 octets at most.
    const size_t total = 20 + 8 + payload;
    Bytes p(total);
    p[0] = 0x45;
    p[2] = static_cast<u8>(total >> 8);
    p[3] = static_cast<u8>(total);
    p[4] = 0x48;
    p[5] = static_cast<u8>(seq);   // identification
    p[8] = 64;                      // TTL
    p[9] = 1;                       // ICMP
    std::memcpy(&p[12], from, 4);
    std::memcpy(&p[16], to, 4);
    // Computed while the checksum field is still zero and after the other header fields are set; a
    // field changed later would make it wrong.
    const u16 ipSum = InternetChecksum(p.data(), 20);
    p[10] = static_cast<u8>(ipSum >> 8);
    p[11] = static_cast<u8>(ipSum);
    p[20] = 8;   // echo request
    p[24] = 0x68;
    p[25] = 0x78;   // identifier
    p[26] = static_cast<u8>(seq >> 8);
    p[27] = static_cast<u8>(seq);
    // The data depends on both sequence number and position, so another ping's data or shifted
    // octets show up: sequence number 1 gives 01, 0E, 1B.
    for (size_t i = 0; i < payload; ++i) { p[28 + i] = static_cast<u8>(seq + i * 13); }
    // Covers the ICMP part only and has to follow the payload, which it includes.
    const u16 icmpSum = InternetChecksum(&p[20], total - 20);
    p[22] = static_cast<u8>(icmpSum >> 8);
    p[23] = static_cast<u8>(icmpSum);
    return p;
}

void SendNpdu(const Bytes& packet)
{
    // The announcement is left in the record, so later packets find it too; if there are several,
    // the latest counts.
    const auto queues = task_bench::Of(task_bench::Message(SND_QUEUECREATE_IND, kSim));
    ASSERT_FALSE(queues.empty()) << "SNDCP announced its queue";
    Bytes body(offsetof(IlBody_t, Data) + kDataHeadRoom + packet.size());
    IlBody_t il{};
    il.Hdr.Raw[0] = kNsapi;
    il.Hdr.Raw[1] = 1;   // unacknowledged
    il.DataOffset = kDataHeadRoom;
    // The end of the window, head room included: a packet of 100 octets gives offset 45 and end
    // 145.
    il.DataLen = static_cast<u16>(kDataHeadRoom + packet.size());
    std::memcpy(body.data(), &il, offsetof(IlBody_t, Data));
    std::copy(packet.begin(), packet.end(), body.begin() + offsetof(IlBody_t, Data) + kDataHeadRoom);
    void* msg = task_bench::NewMessage(SND_DATA_REQ, kSim, body);
    ASSERT_TRUE(_sxr_QueueLast(msg, queues.back().At(0), TRUE));
    // The event carries no packet, only the prompt to look in the queue, so the packet has to be
    // queued first.
    task_bench::PostEvent(SND_MBX, {sxs_TimerIdForSim(SND_QUEUEDATA_REQ, kSim), 0, 0, 0});
}

std::vector<Bytes> TakeNpdus()
{
    std::vector<Bytes> out;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(SND_DATA_IND, kSim))) {
        IlBody_t il;
        EXPECT_GE(g.body.size(), offsetof(IlBody_t, Data));
        // EXPECT_GE reports a short body but goes on, so it is skipped here before the header is
        // copied from it.
        if (g.body.size() < offsetof(IlBody_t, Data)) { continue; }
        std::memcpy(&il, g.body.data(), offsetof(IlBody_t, Data));
        EXPECT_EQ(il.Hdr.Raw[0], kNsapi);
        EXPECT_LE(il.DataOffset, il.DataLen);
        EXPECT_LE(offsetof(IlBody_t, Data) + il.DataLen, g.body.size());
        const u8* data = g.body.data() + offsetof(IlBody_t, Data);
        out.emplace_back(data + il.DataOffset, data + std::min<size_t>(il.DataLen, g.body.size() - offsetof(IlBody_t, Data)));
    }
    return out;
}

void ExpectEchoReply(const Context& ctx, const Bytes& request, const Bytes& reply)
{
    // The comparisons below index both packets alike, so equal sizes must hold first. The request
    // is expected to come from EchoRequest and so to have at least 28 octets.
    ASSERT_EQ(reply.size(), request.size());
    EXPECT_EQ(reply[9], 1) << "ICMP";
    EXPECT_EQ(Bytes(reply.begin() + 12, reply.begin() + 16), Bytes(kGgsnTun, kGgsnTun + 4));
    EXPECT_EQ(Bytes(reply.begin() + 16, reply.begin() + 20), Bytes(ctx.address, ctx.address + 4));
    EXPECT_EQ(InternetChecksum(reply.data(), 20), 0) << "IP header checksum";
    EXPECT_EQ(reply[20], 0) << "echo reply";
    EXPECT_EQ(InternetChecksum(&reply[20], reply.size() - 20), 0) << "ICMP checksum";
    // Starts at octet 24, behind the ICMP type, code and checksum, which differ between request
    // and reply.
    EXPECT_EQ(Bytes(reply.begin() + 24, reply.end()), Bytes(request.begin() + 24, request.end()))
        << "identifier, sequence number and data echoed";
}

void PingTheGgsn(const Context& ctx, const WaitUntil& wait, const std::vector<size_t>& payloads)
{
    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(payloads[i]);
        const u16 seq = static_cast<u16>(i + 1);
        const Bytes request = EchoRequest(ctx.address, kGgsnTun, seq, payloads[i]);
        SendNpdu(request);
        std::vector<Bytes> got;
        // The condition consumes what it finds, so the packets are collected outside it, where
        // they outlive the wait. Each reply is awaited before the next request goes out, which
        // ties it to that request.
        ASSERT_TRUE(wait([&got] {
            for (Bytes& p : TakeNpdus()) { got.push_back(std::move(p)); }
            return !got.empty();
        }, 10 * kSeconds)) << "no echo reply";
        ASSERT_EQ(got.size(), 1u);
        ExpectEchoReply(ctx, request, got[0]);
    }
}

}  // namespace pdp_live
