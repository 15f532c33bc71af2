// The bearer standing for the framework's packet-data service under the glue: the framework's
// packet-data calls the glue makes are answered here, and the bearer's events go straight to the
// glue in "CFW", as the service would post them.
#include <cstring>
#include <deque>

#include "cfw_errors.h"
#include "cfw_events.h"
#include "gprs_bearer.h"
#include "net_fixture.h"

extern "C" PVOID CSW_Malloc(UINT32 nSize);
extern "C" UINT32 BAL_ApsTaskTcpipProc(COS_EVENT* pEvent);

namespace bearer {
namespace {

constexpr UINT16 kDataOffset = 3;      // CFW_GPRS_DATA: 16-bit length, a pad byte, the packet

// Hands one event to the glue on the caller's thread of control; callers wrap it in InCore. The
// last word carries the type in its high byte and the SIM in its low byte: type 1 on SIM 0 gives
// 0x0100.
UINT32 Glue(UINT32 id, UINT8 sim, UINT8 cid, UINT8 type, UINT32 param2)
{
    COS_EVENT ev{id, cid, param2, static_cast<UINT32>(type << 8 | sim)};
    return BAL_ApsTaskTcpipProc(&ev);
}

class StandIn : public BearerService {
public:
    explicit StandIn(GprsBearer& bearer);
    ~StandIn() override;

    void Attach() override {}
    void Activate(UINT8 sim, UINT8 cid) override;
    void Deactivate() override;
    // Nothing is collected here, because SendData and SendStored pass uplink packets to the router
    // themselves.
    void TakeUplink(sim::Time) override {}
    void Deliver(const std::vector<Packet>& packets) override;
    void ControlFlow(sim::Time now) override;
    sim::Time NextWake(sim::Time now) const override;

    // The framework's side, called by the glue in "CFW".
    UINT32 SendData(UINT8 cid, const void* data, CFW_SIM_ID sim);
    void SendStored(UINT8 cid, CFW_SIM_ID sim);
    bool Owns(UINT8 cid, UINT8 sim) const { return active_ && cid == cid_ && sim == sim_; }
    // The DNS servers as the framework keeps them: addresses as stored, network order in memory.
    UINT32 dnsServers[2] = {};

private:
    GprsBearer& bearer_;
    bool active_ = false;
    // True from the posting of a release event until SendStored runs, so that ControlFlow does not
    // post a second one meanwhile.
    bool releasePending_ = false;
    UINT8 sim_ = 0;
    UINT8 cid_ = 1;
    // Uplink packets held back by flow control, oldest first.
    std::deque<Packet> stored_;
};

// The C functions at the end have no object argument and reach the service through this pointer;
// they refuse or do nothing while it is null.
StandIn* g_service = nullptr;

sim::Time Now() { return sim::Chip::Current().Now(); }

StandIn::StandIn(GprsBearer& bearer) : bearer_(bearer)
{
    g_service = this;
    const std::uint8_t host[4] = {10, 0, 2, 2};
    // Copying bytes leaves 10, 0, 2, 2 in memory whatever the machine's byte order.
    std::memcpy(&dnsServers[0], host, 4);
    std::memcpy(&dnsServers[1], host, 4);
}

StandIn::~StandIn()
{
    if (g_service == this) { g_service = nullptr; }
}

void StandIn::Activate(UINT8 sim, UINT8 cid)
{
    sim_ = sim;
    cid_ = cid;
    // Set before the event, so that calls the glue makes while handling it already pass Owns.
    // Deactivate clears it after its event for the same reason.
    active_ = true;
    ASSERT_TRUE(net_test::InCore([&] { (void)Glue(EV_CFW_GPRS_ACT_RSP, sim, cid, 1, 0); }));
}

void StandIn::Deactivate()
{
    ASSERT_TRUE(net_test::InCore([&] { (void)Glue(EV_CFW_GPRS_CXT_DEACTIVE_IND, sim_, cid_, 0, 36); }));
    active_ = false;
}

void StandIn::ControlFlow(sim::Time now)
{
    // Packets are held from flowLimit on but released only at half of it: with a limit of 8000,
    // holding starts at 8000 and the release comes at 4000 or below. The gap keeps the flow from
    // toggling with each packet.
    if (!stored_.empty() && !releasePending_ && bearer_.Router().UplinkBacklog(now) <= bearer_.flowLimit / 2) {
        releasePending_ = true;
        ++bearer_.releases;
        ASSERT_TRUE(net_test::InCore([&] { (void)Glue(EV_CFW_GPRS_CTRL_RELEASE_IND, sim_, cid_, 0, 1); }));
    }
}

sim::Time StandIn::NextWake(sim::Time now) const
{
    // A draining backlog raises no event of its own, so it is looked at every 10 ms while packets
    // are stored.
    return stored_.empty() ? sim::kNever : now + 10 * sim::kMillisecond;
}

void StandIn::Deliver(const std::vector<Packet>& packets)
{
    if (!active_) { return; }
    ASSERT_TRUE(net_test::InCore([&] {
        for (const Packet& p : packets) {
            // The 3-byte header and the packet together stay within 0xFFFF, so the largest packet
            // passed on has 65532 bytes.
            if (p.empty() || p.size() > 0xFFFF - kDataOffset) { continue; }
            // The buffer's address travels in the event's 32-bit parameter, so pointers must fit
            // in 32 bits. Nothing here frees the buffer after the glue has been called.
            auto* buffer = static_cast<UINT8*>(CSW_Malloc(static_cast<UINT32>(kDataOffset + p.size())));
            if (buffer == nullptr) { continue; }
            const auto length = static_cast<UINT16>(p.size());
            std::memcpy(buffer, &length, 2);
            buffer[2] = 0;
            std::memcpy(buffer + kDataOffset, p.data(), p.size());
            (void)Glue(EV_CFW_GPRS_DATA_IND, sim_, cid_, 0, reinterpret_cast<UINT32>(buffer));
        }
    }));
}

UINT32 StandIn::SendData(UINT8 cid, const void* data, CFW_SIM_ID sim)
{
    if (!Owns(cid, static_cast<UINT8>(sim))) { return ERR_CFW_INVALID_PARAMETER; }
    const auto* b = static_cast<const UINT8*>(data);
    UINT16 length = 0;
    std::memcpy(&length, b, 2);
    Packet packet(b + kDataOffset, b + kDataOffset + length);
    SlirpRouter& router = bearer_.Router();
    // A new packet joins the queue whenever older ones wait, even if the link has room again; sent
    // directly it would overtake them.
    if (!stored_.empty() || router.UplinkBacklog(Now()) >= bearer_.flowLimit) {
        stored_.push_back(std::move(packet));
    } else {
        router.FromModule(std::move(packet), Now());
    }
    bearer_.Wake();
    return ERR_SUCCESS;
}

void StandIn::SendStored(UINT8 cid, CFW_SIM_ID sim)
{
    if (!Owns(cid, static_cast<UINT8>(sim))) { return; }
    // Cleared before sending: if the loop stops at the limit with packets left, ControlFlow can
    // announce another release later.
    releasePending_ = false;
    SlirpRouter& router = bearer_.Router();
    // The backlog is read again for each packet, since the one just sent may have filled the link.
    while (!stored_.empty() && router.UplinkBacklog(Now()) < bearer_.flowLimit) {
        router.FromModule(std::move(stored_.front()), Now());
        stored_.pop_front();
    }
    bearer_.Wake();
}

}  // namespace

std::unique_ptr<BearerService> MakeService(GprsBearer& bearer) { return std::make_unique<StandIn>(bearer); }

}  // namespace bearer

// The framework's packet-data calls the glue makes, answered by the bearer.
extern "C" {

UINT32 CFW_GprsGetPdpAddr(UINT8 nCid, UINT8* nLength, UINT8* pPdpAdd, CFW_SIM_ID nSimID)
{
    using bearer::g_service;
    if (g_service == nullptr || !g_service->Owns(nCid, static_cast<UINT8>(nSimID))) { return ERR_CFW_INVALID_PARAMETER; }
    const UINT8 address[4] = {10, 0, 2, 15};
    // The caller's buffer must have room for four bytes.
    std::memcpy(pPdpAdd, address, 4);
    *nLength = 4;
    return ERR_SUCCESS;
}

UINT32* getDNSServer(UINT8 nCid, UINT8 nSimID)
{
    using bearer::g_service;
    // The pointer leads into the service object itself, so it is valid only as long as that object
    // lives.
    return g_service != nullptr && g_service->Owns(nCid, nSimID) ? g_service->dnsServers : nullptr;
}

UINT32 CFW_GprsSendData(UINT8 nCid, void* pGprsData, CFW_SIM_ID nSimID)
{
    using bearer::g_service;
    return g_service == nullptr ? ERR_CFW_INVALID_PARAMETER : g_service->SendData(nCid, pGprsData, nSimID);
}

void do_send_stored_packet(UINT8 nCID, CFW_SIM_ID nSimID)
{
    if (bearer::g_service != nullptr) { bearer::g_service->SendStored(nCID, nSimID); }
}

}  // extern "C"
