#include "gprs_bearer.h"

#include <cstring>

#include "cfw_errors.h"
#include "cfw_events.h"
#include "cos.h"
#include "net_core.h"
#include "net_fixture.h"
#include "sim/chip.h"

extern "C" PVOID CSW_Malloc(UINT32 nSize);
extern "C" UINT32 BAL_ApsTaskTcpipProc(COS_EVENT* pEvent);

namespace bearer {
namespace {

// The least urgent task but the idle one: it runs, and may wait for the host, only when every
// other task waits.
constexpr UINT8 kTaskPriority = 250;
constexpr UINT16 kDataOffset = 3;      // CFW_GPRS_DATA: 16-bit length, a pad byte, the packet
GprsBearer* g_bearer = nullptr;
// The DNS servers as the framework keeps them: addresses as stored, network order in memory.
UINT32 g_dnsServers[2];

sim::Time Now() { return sim::Chip::Current().Now(); }

UINT32 Glue(UINT32 id, UINT8 sim, UINT8 cid, UINT8 type, UINT32 param2)
{
    COS_EVENT ev{id, cid, param2, static_cast<UINT32>(type << 8 | sim)};
    return BAL_ApsTaskTcpipProc(&ev);
}

}  // namespace

GprsBearer::GprsBearer(const RouterConfig& config) : router_(config)
{
    g_bearer = this;
    const std::uint8_t host[4] = {10, 0, 2, 2};
    std::memcpy(&g_dnsServers[0], host, 4);
    std::memcpy(&g_dnsServers[1], host, 4);
}

GprsBearer::~GprsBearer()
{
    if (g_bearer == this) { g_bearer = nullptr; }
}

void GprsBearer::Start()
{
    ASSERT_EQ(sys_sem_new(&wake_, 0), ERR_OK);
    started_ = true;
    ASSERT_NE(COS_CreateTask(Task, this, nullptr, 1024, kTaskPriority, 0, 0, "Bearer"), HANDLE{});
}

void GprsBearer::Activate(UINT8 sim, UINT8 cid)
{
    sim_ = sim;
    cid_ = cid;
    active_ = true;
    ASSERT_TRUE(net_test::InCore([&] { (void)Glue(EV_CFW_GPRS_ACT_RSP, sim, cid, 1, 0); }));
}

void GprsBearer::Deactivate()
{
    ASSERT_TRUE(net_test::InCore([&] { (void)Glue(EV_CFW_GPRS_CXT_DEACTIVE_IND, sim_, cid_, 0, 36); }));
    active_ = false;
}

void GprsBearer::Stop()
{
    stopped_ = true;
    Wake();
}

void GprsBearer::Wake()
{
    if (started_) { sys_sem_signal(&wake_); }
}

void GprsBearer::Task(void* self)
{
    static_cast<GprsBearer*>(self)->Serve();
}

void GprsBearer::Serve()
{
    for (;;) {
        if (stopped_) {
            (void)sys_arch_sem_wait(&wake_, 0);
            continue;
        }
        std::vector<Packet> arrived = router_.Step(Now());
        if (!arrived.empty()) { Deliver(arrived); }
        if (!stored_.empty() && !releasePending_ && router_.UplinkBacklog(Now()) <= flowLimit / 2) {
            releasePending_ = true;
            ++releases;
            ASSERT_TRUE(net_test::InCore([&] { (void)Glue(EV_CFW_GPRS_CTRL_RELEASE_IND, sim_, cid_, 0, 1); }));
        }
        const sim::Time now = Now();
        sim::Time next = router_.NextWake(now);
        if (!stored_.empty()) { next = std::min(next, now + 10 * sim::kMillisecond); }
        if (next == sim::kNever) {
            (void)sys_arch_sem_wait(&wake_, 0);
        } else {
            const sim::Time ms = (next - now + sim::kMillisecond - 1) / sim::kMillisecond;
            (void)sys_arch_sem_wait(&wake_, static_cast<u32_t>(ms == 0 ? 1 : ms));
        }
    }
}

void GprsBearer::Deliver(std::vector<Packet>& packets)
{
    if (!active_) { return; }
    ASSERT_TRUE(net_test::InCore([&] {
        for (const Packet& p : packets) {
            if (p.empty() || p.size() > 0xFFFF - kDataOffset) { continue; }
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

UINT32 GprsBearer::SendData(UINT8 cid, const void* data, CFW_SIM_ID sim)
{
    if (!Owns(cid, static_cast<UINT8>(sim))) { return ERR_CFW_INVALID_PARAMETER; }
    const auto* b = static_cast<const UINT8*>(data);
    UINT16 length = 0;
    std::memcpy(&length, b, 2);
    Packet packet(b + kDataOffset, b + kDataOffset + length);
    if (!stored_.empty() || router_.UplinkBacklog(Now()) >= flowLimit) {
        stored_.push_back(std::move(packet));
    } else {
        router_.FromModule(std::move(packet), Now());
    }
    Wake();
    return ERR_SUCCESS;
}

void GprsBearer::SendStored(UINT8 cid, CFW_SIM_ID sim)
{
    if (!Owns(cid, static_cast<UINT8>(sim))) { return; }
    releasePending_ = false;
    while (!stored_.empty() && router_.UplinkBacklog(Now()) < flowLimit) {
        router_.FromModule(std::move(stored_.front()), Now());
        stored_.pop_front();
    }
    Wake();
}

}  // namespace bearer

// The framework's packet-data calls the glue makes, answered by the bearer.
extern "C" {

UINT32 CFW_GprsGetPdpAddr(UINT8 nCid, UINT8* nLength, UINT8* pPdpAdd, CFW_SIM_ID nSimID)
{
    using bearer::g_bearer;
    if (g_bearer == nullptr || !g_bearer->Owns(nCid, static_cast<UINT8>(nSimID))) { return ERR_CFW_INVALID_PARAMETER; }
    const UINT8 address[4] = {10, 0, 2, 15};
    std::memcpy(pPdpAdd, address, 4);
    *nLength = 4;
    return ERR_SUCCESS;
}

UINT32* getDNSServer(UINT8 nCid, UINT8 nSimID)
{
    using bearer::g_bearer;
    return g_bearer != nullptr && g_bearer->Owns(nCid, nSimID) ? bearer::g_dnsServers : nullptr;
}

UINT32 CFW_GprsSendData(UINT8 nCid, void* pGprsData, CFW_SIM_ID nSimID)
{
    using bearer::g_bearer;
    return g_bearer == nullptr ? ERR_CFW_INVALID_PARAMETER : g_bearer->SendData(nCid, pGprsData, nSimID);
}

void do_send_stored_packet(UINT8 nCID, CFW_SIM_ID nSimID)
{
    if (bearer::g_bearer != nullptr) { bearer::g_bearer->SendStored(nCID, nSimID); }
}

}  // extern "C"
