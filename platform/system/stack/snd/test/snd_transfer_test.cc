// IP packets through SNDCP and LLC in both directions, acknowledged and unacknowledged, with a
// scripted network peer: segmented at the LLC sizes, numbered, reassembled unchanged; our
// SN-PDUs read by tshark's sndcp dissector.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "llc_net_frames.h"
#include "snd.h"
#include "sap_boot.h"
#include "sxr_sbx.h"
#include "tshark_peer.h"

namespace {

using namespace llc_test;

constexpr u8 kAckNsapi = 5, kUnackNsapi = 6;
constexpr u16 kN201I = 600;   // what the network's UA sets
// An acknowledged segment has room for 597 octets after a 3-octet header, then 599 after a 1-octet
// header. So 597 just fills one segment, 598 spills one octet into a second, and 1199 needs three
// (597 + 599 + 3).
const std::vector<u16> kAckSizes = {1, 40, 597, 598, 1199, 1500};
// Here the first segment holds 496 octets and later ones 497, so 496 and 497 sit on either side of
// the first split, and 1500 takes four segments (496 + 497 + 497 + 10).
const std::vector<u16> kUnackSizes = {1, 496, 497, 1000, 1500};

// The content follows from size and seed alone, so the checks rebuild the expected packet instead
// of storing it. Seeds from 0, 100 and 200 keep even the 1-octet packets of the two directions
// apart: they hold 0, 28 and 56.
Octets Packet(u16 size, u8 seed)
{
    Octets p(size);
    for (u16 i = 0; i < size; ++i) p[i] = u8(seed * 31 + i * 7);
    return p;
}

// The network's SNDCP and LLC, as far as the test needs them.
struct Net {
    u16 vr = 0, vs = 0, nu = 0;               // I frames received and sent, UI frames sent
    std::vector<Octets> ackPackets, unackPackets;
    std::vector<u16> ackNumbers, unackNumbers;
    // Both modes collect here, so their segments must not interleave. The test finishes the
    // acknowledged uplink before it starts the unacknowledged one.
    Octets collecting;
    std::vector<Octets> ourFrames;            // our frames carrying SN-PDUs, for tshark

    // Reads our frames: SN-DATA in I frames (acknowledged with RR), SN-UNITDATA in UI frames.
    void Take()
    {
        bool ack = false;
        for (const UlFrame& f : TakeUplink()) {
            const Read r = Parse(f.octets);
            // Only the next frame in sequence counts; a repeated one is skipped, so its segment is
            // not appended twice.
            if (r.kind == 'I' && r.ns == vr) {
                ++vr;
                ack = true;
                // Cuts off the address octet and three control octets in front and the 3-octet FCS
                // behind; a UI frame has only two control octets.
                SnData(Octets(f.octets.begin() + 4, f.octets.end() - 3));
                ourFrames.push_back(f.octets);
            } else if (r.kind == 'u') {
                SnUnitData(Octets(f.octets.begin() + 3, f.octets.end() - 3));
                ourFrames.push_back(f.octets);
            }
        }
        // One RR after the loop covers the whole batch, since N(R) = vr acknowledges every frame
        // before vr.
        if (ack) Downlink(SFrame(vr, 0));
    }
    void SnData(const Octets& pdu)
    {
        // 0x40 is the F bit (first segment, long header) and 0x10 the M bit (more segments
        // follow).
        const bool f = pdu[0] & 0x40, m = pdu[0] & 0x10;
        EXPECT_EQ(pdu[0] & 0x0F, kAckNsapi);
        if (f) {
            collecting.clear();
            ackNumbers.push_back(pdu[2]);
        }
        collecting.insert(collecting.end(), pdu.begin() + (f ? 3 : 1), pdu.end());
        if (!m) ackPackets.push_back(collecting);
    }
    void SnUnitData(const Octets& pdu)
    {
        const bool f = pdu[0] & 0x40, m = pdu[0] & 0x10;
        // The mask keeps the T bit and the NSAPI and drops F and M, which vary by segment; 0x26 is
        // expected.
        EXPECT_EQ(pdu[0] & 0x2F, 0x20 | kUnackNsapi);
        if (f) {
            collecting.clear();
            // The N-PDU number has 12 bits: the low four bits of the third octet are its top, the
            // fourth octet the rest.
            unackNumbers.push_back(u16((pdu[2] & 0x0F) << 8 | pdu[3]));
        }
        collecting.insert(collecting.end(), pdu.begin() + (f ? 4 : 3), pdu.end());
        if (!m) unackPackets.push_back(collecting);
    }
    // Sends a packet as SN-DATA segments in I frames (N-PDU number `nb`).
    void SendAck(const Octets& p, u8 nb)
    {
        // The test on 0 lets an empty packet through once, as a header alone. The break below then
        // ends the loop, because at would stay 0.
        for (size_t at = 0; at < p.size() || at == 0;) {
            const bool first = at == 0;
            const size_t room = first ? kN201I - 3 : kN201I - 1;
            const size_t take = std::min(room, p.size() - at);
            const bool more = at + take < p.size();
            Octets pdu{u8((first ? 0x40 : 0) | (more ? 0x10 : 0) | kAckNsapi)};
            if (first) { pdu.insert(pdu.end(), {0, nb}); }
            pdu.insert(pdu.end(), p.begin() + at, p.begin() + at + take);
            // vs runs on across packets, because N(S) numbers the link's frames and not the
            // segments of one packet.
            Downlink(IFrame(vs++, 0, !more, pdu));
            at += take;
            if (take == 0) break;
        }
    }
    // Sends a packet as SN-UNITDATA segments in UI frames (N-PDU number `nb`, N201-U 500).
    void SendUnack(const Octets& p, u16 nb)
    {
        size_t at = 0;
        for (u8 seg = 0;; ++seg) {
            // N201-U of 500 less the header: 4 octets in the first segment, 3 in later ones, which
            // have no compression octet.
            const size_t room = seg == 0 ? 496 : 497;
            const size_t take = std::min(room, p.size() - at);
            const bool more = at + take < p.size();
            Octets pdu;
            if (seg == 0) {
                pdu = {u8(0x60 | (more ? 0x10 : 0) | kUnackNsapi), 0, u8(nb >> 8), u8(nb)};
            } else {
                // The segment number shares an octet with the top of the N-PDU number: segment 1
                // of number 4093 (0xFFD) gives 0x1F, 0xFD.
                pdu = {u8(0x20 | (more ? 0x10 : 0) | kUnackNsapi), u8(seg << 4 | nb >> 8), u8(nb)};
            }
            pdu.insert(pdu.end(), p.begin() + at, p.begin() + at + take);
            Downlink(Ui(nu++, pdu));
            at += take;
            if (!more) break;
        }
    }
};

// Global because the scenario lambdas capture nothing, yet fill what the checks after RunScenario
// read.
Net g_net;

template <typename Done>
bool Exchange(Done done)
{
    for (int i = 0; i < 600 && !done(); ++i) {
        Sleep(50);
        g_net.Take();
    }
    return done();
}

TEST(SndTransfer, PacketsOfOneTo1500OctetsPassBothWaysInBothModes)
{
    g_net = Net{};
    (void)RunScenario(
        [] {
            Start();
            // NSAPI 5 acknowledged (reliability class 2) and NSAPI 6 unacknowledged (class 3), SAPI 3.
            PostTo(SND_MBX, SM_ACTIVATE_IND, {kAckNsapi, 0, 0, 0x22, 0x10, 0, 3, 1});
            ASSERT_TRUE(WaitUplink(1));
            const Octets sabm = TakeUplink()[0].octets;
            // 0xF7 is SABM with the P bit set. 0x2F opens an XID parameter of type 11 (0x2F >> 2)
            // and length 3 (0x2F & 3), the layer-3 parameters.
            EXPECT_EQ(Octets(sabm.begin() + 1, sabm.end() - 3), (Octets{0xF7, 0x2F, 0x00, 0x01, 0x00}));
            // The UA adds 0x1A, type 6 with length 2, whose value 0x0258 sets N201-I to 600. The
            // uplink segment sizes depend on it.
            Downlink(UFrame(0x03, 6, true, {0x1A, kN201I >> 8, kN201I & 0xFF, 0x2F, 0x00, 0x01, 0x00}));
            ASSERT_TRUE(WaitUp(SM_ACTIVATE_RSP));
            // The network sends nothing for this context, so its activation must be confirmed
            // without a further answer on SAPI 3.
            PostTo(SND_MBX, SM_ACTIVATE_IND, {kUnackNsapi, 0, 0, 0x23, 0x10, 0, 3, 1});
            ASSERT_TRUE(WaitUp(SM_ACTIVATE_RSP, 2));

            for (size_t i = 0; i < kAckSizes.size(); ++i) SendIp(kAckNsapi, true, Packet(kAckSizes[i], u8(i)));
            ASSERT_TRUE(Exchange([] { return g_net.ackPackets.size() == kAckSizes.size(); }));
            for (size_t i = 0; i < kUnackSizes.size(); ++i) SendIp(kUnackNsapi, false, Packet(kUnackSizes[i], u8(i)));
            ASSERT_TRUE(Exchange([] { return g_net.unackPackets.size() == kUnackSizes.size(); }));

            for (size_t i = 0; i < kAckSizes.size(); ++i) g_net.SendAck(Packet(kAckSizes[i], u8(100 + i)), u8(i));
            // Numbers 4093 (far from the expected 0: reception restarts there) to 1, over the wrap.
            for (size_t i = 0; i < kUnackSizes.size(); ++i) {
                g_net.SendUnack(Packet(kUnackSizes[i], u8(200 + i)), u16(4093 + i) % 4096);
            }
            ASSERT_TRUE(Exchange([] { return UpOf(SND_DATA_IND).size() == kAckSizes.size() + kUnackSizes.size(); }));
            // Leaves time for surplus frames to arrive, so that a packet sent twice would upset
            // the counts checked below.
            Sleep(1000);
            g_net.Take();
        },
        &snd_TaskParse);

    ASSERT_EQ(g_net.ackPackets.size(), kAckSizes.size());
    for (size_t i = 0; i < kAckSizes.size(); ++i) {
        EXPECT_EQ(g_net.ackPackets[i], Packet(kAckSizes[i], u8(i))) << kAckSizes[i];
        EXPECT_EQ(g_net.ackNumbers[i], i);
    }
    ASSERT_EQ(g_net.unackPackets.size(), kUnackSizes.size());
    for (size_t i = 0; i < kUnackSizes.size(); ++i) {
        EXPECT_EQ(g_net.unackPackets[i], Packet(kUnackSizes[i], u8(i))) << kUnackSizes[i];
        EXPECT_EQ(g_net.unackNumbers[i], i);
    }
    std::vector<Octets> ack, unack;
    // hdr[1] is 0 for acknowledged data. Splitting by it keeps the arrival order within each mode,
    // so index i still matches the packet sent as i.
    for (const UpMsg& m : UpOf(SND_DATA_IND)) (m.hdr[1] == 0 ? ack : unack).push_back(m.data);
    ASSERT_EQ(ack.size(), kAckSizes.size());
    for (size_t i = 0; i < kAckSizes.size(); ++i) EXPECT_EQ(ack[i], Packet(kAckSizes[i], u8(100 + i)));
    ASSERT_EQ(unack.size(), kUnackSizes.size());
    for (size_t i = 0; i < kUnackSizes.size(); ++i) EXPECT_EQ(unack[i], Packet(kUnackSizes[i], u8(200 + i)));
    if (TsharkAvailable()) {
        // tshark 4.0 prints the whole first octet as the NSAPI field: its low 4 bits are the NSAPI.
        const auto readings = TsharkFieldsOfEachPdu(
            "llcgprs", g_net.ourFrames, {"sndcp.nsapi", "sndcp.f", "sndcp.m", "sndcp.t", "sndcp.npdu", "sndcp.segment"});
        ASSERT_EQ(readings.size(), g_net.ourFrames.size());
        for (size_t i = 0; i < readings.size(); ++i) {
            const Octets& frame = g_net.ourFrames[i];
            // Eight octets are there even in the shortest frame: 4 of LLC header, 1 of SNDCP
            // header, 1 of data and 3 of FCS make 9.
            SCOPED_TRACE(testing::PrintToString(Octets(frame.begin(), frame.begin() + 8)));
            const bool ui = Parse(frame).kind == 'u';
            const u8* pdu = frame.data() + (ui ? 3 : 4);
            const bool f = pdu[0] & 0x40;
            const auto& got = readings[i];
            ASSERT_EQ(got.count("sndcp.nsapi"), 1u);
            EXPECT_EQ(std::stoi(got.at("sndcp.nsapi")) & 0x0F, pdu[0] & 0x0F);
            EXPECT_EQ(got.at("sndcp.f"), f ? "1" : "0");
            EXPECT_EQ(got.at("sndcp.m"), pdu[0] & 0x10 ? "1" : "0");
            EXPECT_EQ(got.at("sndcp.t"), ui ? "1" : "0");
            // The N-PDU number is compared in first segments and the segment number in later
            // SN-UNITDATA ones; later SN-DATA segments carry neither.
            if (f) {
                EXPECT_EQ(got.at("sndcp.npdu"), std::to_string(ui ? (pdu[2] & 0x0F) << 8 | pdu[3] : pdu[2]));
            } else if (ui) {
                EXPECT_EQ(got.at("sndcp.segment"), std::to_string(pdu[1] >> 4));
            }
        }
    }
    // Every acknowledged N-PDU was confirmed and let go.
    EXPECT_EQ(UpOf(SM_STATUS_REQ).size(), 0u);
}

}  // namespace

namespace {

using namespace llc_test;

// NSAPI 5 acknowledged on SAPI 3, its link up.
void ActivateAck()
{
    Start();
    PostTo(SND_MBX, SM_ACTIVATE_IND, {kAckNsapi, 0, 0, 0x22, 0x10, 0, 3, 1});
    ASSERT_TRUE(WaitUplink(1));
    (void)TakeUplink();
    // This UA has no N201-I parameter, unlike the one in the transfer test.
    Downlink(UFrame(0x03, 6, true, {0x2F, 0x00, 0x01, 0x00}));
    ASSERT_TRUE(WaitUp(SM_ACTIVATE_RSP));
}

TEST(SndReception, MoreSegmentsThanTheCollectionHoldsAskForTheLinkAgain)
{
    const std::vector<UlFrame> sent = RunScenario(
        [] {
            ActivateAck();
            Downlink(IFrame(0, 0, false, {0x50 | kAckNsapi, 0, 0, 1, 2}));   // first segment of N-PDU 0
            // With the first and last segments this makes 18, all with consecutive N(S), so LLC
            // has no gap to object to and the limit met is that of the SNDCP collection.
            for (u16 ns = 1; ns <= 16; ++ns) Downlink(IFrame(ns, 0, false, {0x10 | kAckNsapi, u8(ns)}));
            Downlink(IFrame(17, 0, true, {kAckNsapi, 0xEE}));                  // and a last one
            Sleep(2000);
        },
        &snd_TaskParse);
    EXPECT_TRUE(UpOf(SND_DATA_IND).empty());
    bool sabm = false;
    // Code 7 is SABM. ActivateAck has already taken the one sent for the activation.
    for (const UlFrame& f : sent) sabm = sabm || (Parse(f.octets).kind == 'U' && Parse(f.octets).code == 7);
    EXPECT_TRUE(sabm) << "the link is established again";
}

TEST(SndInput, SimIndexesAndNsapisOutOfRangeAreRefused)
{
    static u32 before, after;
    (void)RunScenario(
        [] {
            ActivateAck();
            Sleep(100);
            // Counted once the activation has settled, so blocks the live context holds are in
            // both counts.
            before = sap_sim::BlocksInUse();
            // NSAPI 20 does not fit the four-bit field, and 4 in the next request lies below 5,
            // the lowest for user data.
            PostTo(SND_MBX, SM_ACTIVATE_IND, {20, 0, 0, 0x22, 0x10, 0, 3, 1});
            PostTo(SND_MBX, SM_DEACTIVATE_IND, {4});
            // NSAPI 7 is in range here; it is the SIM index 2 that must be refused.
            PostTo(SND_MBX, SM_ACTIVATE_IND, {7, 0, 0, 0x22, 0x10, 0, 3, 1}, 2);
            SendIp(3, true, {0x45});     // no NSAPI 3
            SendIp(9, false, {0x45});    // NSAPI 9 has no context
            // The SIM index is in bits 29 and 31, both set in 0xE0100004; without them the
            // identifier is 0x40100004.
            u32 evt[4] = {0xE0100004u, 0, 0, 0};   // SND_QUEUEDATA_REQ with SIM bits 3
            sxr_Send(evt, SND_MBX, SXR_SEND_EVT);
            Sleep(200);
            after = sap_sim::BlocksInUse();
        },
        &snd_TaskParse);
    // A refused request must still release its message and packet, or the count would have grown.
    EXPECT_EQ(after, before);
    // The single response belongs to ActivateAck; the refused activations get none.
    EXPECT_EQ(UpOf(SM_ACTIVATE_RSP).size(), 1u);
    EXPECT_TRUE(UpOf(SM_DEACTIVATE_RSP).empty());
}

}  // namespace
