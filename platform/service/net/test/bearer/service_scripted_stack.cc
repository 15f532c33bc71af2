// The real packet-data service under the glue, beside the scripted stack at the "API" boundary:
// session management accepts the activation with the router's module address and the host as
// DNS servers, the bearer takes the N-PDUs the service queues for SNDCP and returns downlink ones
// as SNDCP's data indications, and holds and releases the uplink with the stack's flow control.
#include <cstring>

#include "cfw_gprs.h"
#include "cfw_nw.h"
#include "gprs_bearer.h"
#include "gprs_netif.h"
#include "gprs_test_support.h"
#include "itf_il.h"
#include "net_fixture.h"

namespace bearer {
namespace {

constexpr UINT32 kSysCtrInd = 0x000A0A80u;   // the stack's uplink flow control
constexpr UINT8 kFlowStopped = 1;
constexpr UINT8 kFlowReleased = 2;
constexpr UINT8 kSmIndex = 0x08;
// The host as both DNS servers, in the IPCP answer of the activation's PCO.
const gprs_test::Bytes kPco = {0x80, 0x80, 0x21, 0x10, 0x02, 0x00, 0x00, 0x10, 0x81, 0x06, 10, 0,
                               2,    2,    0x83, 0x06, 10,   0,    2,    2};
const gprs_test::Bytes kModuleAddress = {10, 0, 2, 15};

class ScriptedStack : public BearerService {
public:
    explicit ScriptedStack(GprsBearer& bearer);
    ~ScriptedStack() override;

    void Attach() override;
    void Activate(UINT8 sim, UINT8 cid) override;
    void Deactivate() override;
    void TakeUplink(sim::Time now) override;
    void Deliver(const std::vector<Packet>& packets) override;
    void ControlFlow(sim::Time now) override;
    sim::Time NextWake(sim::Time now) const override;

    void Wake() { bearer_.Wake(); }

private:
    bool HasInterface() const;

    GprsBearer& bearer_;
    std::vector<UINT8> queues_;   // SNDCP's, one per SIM once attached
    bool active_ = false;
    bool held_ = false;
    CFW_SIM_ID sim_ = CFW_SIM_0;
    UINT8 cid_ = 1;
};

ScriptedStack* g_service = nullptr;

ScriptedStack::ScriptedStack(GprsBearer& bearer) : bearer_(bearer) { g_service = this; }

ScriptedStack::~ScriptedStack()
{
    if (g_service == this) { g_service = nullptr; }
}

void ScriptedStack::Attach()
{
    ASSERT_EQ(CFW_NwInit(), ERR_SUCCESS);
    for (UINT8 sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        gprs_test::ReportPs(static_cast<CFW_SIM_ID>(sim), 1);
        queues_.push_back(gprs_test::CreateSndcpQueue(static_cast<CFW_SIM_ID>(sim)));
    }
    // The framework keeps the definition a context's first activation makes (with its address)
    // after the context ends: one activation beforehand makes it, so that what a test's context
    // leaves behind is its own.
    Activate(CFW_SIM_0, 1);
    Deactivate();
}

bool ScriptedStack::HasInterface() const
{
    bool found = false;
    EXPECT_TRUE(net_test::InCore([&] { found = getGprsNetIf(sim_, cid_) != nullptr; }));
    return found;
}

void ScriptedStack::Activate(UINT8 sim, UINT8 cid)
{
    sim_ = static_cast<CFW_SIM_ID>(sim);
    cid_ = cid;
    gprs_test::Activate(cid, sim_, kSmIndex, kPco, kModuleAddress);
    active_ = true;
    ASSERT_TRUE(HasInterface());
}

void ScriptedStack::Deactivate()
{
    gprs_test::EndContext(sim_, kSmIndex);
    active_ = false;
    EXPECT_FALSE(HasInterface());
}

void ScriptedStack::TakeUplink(sim::Time now)
{
    for (UINT8 queue : queues_) {
        for (gprs_test::Bytes& packet : gprs_test::TakeQueued(queue)) { bearer_.Router().FromModule(std::move(packet), now); }
    }
}

void ScriptedStack::Deliver(const std::vector<Packet>& packets)
{
    if (!active_) { return; }
    for (const Packet& p : packets) {
        if (p.empty() || p.size() > 0xFFFF) { continue; }
        std::vector<UINT8> body(sizeof(IlBody_t) + p.size());
        IlBody_t window{};
        window.Hdr.Raw[0] = static_cast<UINT8>(cid_ + 4);   // the context's NSAPI
        window.DataLen = static_cast<u16>(p.size());
        std::memcpy(body.data(), &window, sizeof window);
        std::memcpy(body.data() + sizeof window, p.data(), p.size());
        cfw_test::FromStack(gprs_test::kPsDataInd, sim_, std::move(body));
    }
}

void ScriptedStack::ControlFlow(sim::Time now)
{
    const std::uint32_t backlog = bearer_.Router().UplinkBacklog(now);
    if (!held_ && backlog >= bearer_.flowLimit) {
        held_ = true;
        cfw_test::FromStack(kSysCtrInd, sim_, {kFlowStopped});
    } else if (held_ && backlog <= bearer_.flowLimit / 2) {
        held_ = false;
        ++bearer_.releases;
        cfw_test::FromStack(kSysCtrInd, sim_, {kFlowReleased});
    }
}

sim::Time ScriptedStack::NextWake(sim::Time now) const
{
    return held_ ? now + 10 * sim::kMillisecond : sim::kNever;
}

}  // namespace

std::unique_ptr<BearerService> MakeService(GprsBearer& bearer) { return std::make_unique<ScriptedStack>(bearer); }

}  // namespace bearer

// SNDCP's task is woken by the framework for each packet queued: here the bearer is.
extern "C" UINT32 __real_CFW_SendSclData(UINT8 nNsapi, UINT8 nQueueId, BOOL bMode, UINT16 nDataSize, UINT8* pData,
                                         CFW_SIM_ID nSimID);
extern "C" UINT32 __wrap_CFW_SendSclData(UINT8 nNsapi, UINT8 nQueueId, BOOL bMode, UINT16 nDataSize, UINT8* pData,
                                         CFW_SIM_ID nSimID)
{
    const UINT32 result = __real_CFW_SendSclData(nNsapi, nQueueId, bMode, nDataSize, pData, nSimID);
    if (bearer::g_service != nullptr) { bearer::g_service->Wake(); }
    return result;
}
