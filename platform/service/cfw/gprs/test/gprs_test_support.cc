#include "gprs_test_support.h"

#include <cstring>

#include "msg_head.h"

namespace gprs_test {

namespace {
UINT8 g_psStatus[CFW_SIM_COUNT] = {1, 1};

struct Reset : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { g_psStatus[0] = g_psStatus[1] = 1; }
};
const bool kListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Reset);
    return true;
}();
}  // namespace

void SetPsStatus(CFW_SIM_ID sim, UINT8 status) { g_psStatus[sim] = status; }

std::vector<cfw_test::StackMsg> Sent(UINT32 id)
{
    std::vector<cfw_test::StackMsg> out;
    for (const auto& m : cfw_test::Stack()) {
        if (m.id == id && !m.event) { out.push_back(m); }
    }
    return out;
}

api_PdpCtxActivateReq_t LastActivation()
{
    api_PdpCtxActivateReq_t req{};
    const auto sent = Sent(kActivateReq);
    EXPECT_FALSE(sent.empty());
    if (!sent.empty()) { std::memcpy(&req, sent.back().body.data(), std::min(sizeof req, sent.back().body.size())); }
    return req;
}

std::vector<COS_EVENT> AppEvents(UINT32 id)
{
    std::vector<COS_EVENT> out;
    for (const auto& e : cfw_test::App()) {
        if (e.nEventId == id) { out.push_back(e); }
    }
    return out;
}

void SmIndex(CFW_SIM_ID sim, UINT8 smIndex, UINT8 nsapi)
{
    cfw_test::FromStack(kSmIndexInd, sim, BodyBytes(api_PdpCtxSmIndexInd_t{smIndex, nsapi}));
}

void Confirm(CFW_SIM_ID sim, UINT8 smIndex, const Bytes& address, const Bytes& pco, const Bytes& qos)
{
    api_PdpCtxActivateCnf_t cnf{};
    cnf.SmIndex = smIndex;
    cnf.PDPAddLen = static_cast<UINT8>(address.size());
    if (!address.empty()) { std::memcpy(cnf.PDPAddress, address.data(), std::min(address.size(), sizeof cnf.PDPAddress)); }
    cnf.ProtocolCfgOptionLen = static_cast<UINT8>(pco.size());
    if (!pco.empty()) { std::memcpy(cnf.ProtocolCfgOption, pco.data(), std::min(pco.size(), sizeof cnf.ProtocolCfgOption)); }
    cnf.QoSLen = static_cast<UINT8>(qos.size());
    if (!qos.empty()) { std::memcpy(cnf.QoS, qos.data(), std::min(qos.size(), sizeof cnf.QoS)); }
    cfw_test::FromStack(kActivateCnf, sim, BodyBytes(cnf));
}

void Activate(UINT8 cid, CFW_SIM_ID sim, UINT8 smIndex, const Bytes& pco)
{
    ASSERT_EQ(CFW_GprsAct(1, cid, static_cast<UINT16>(0x20 + cid), sim), ERR_SUCCESS);
    SmIndex(sim, smIndex, static_cast<UINT8>(cid + 4));
    Confirm(sim, smIndex, {0x01, 0x21, 10, 45, 0, static_cast<UINT8>(cid + 1)}, pco, {0x23, 0x62, 0x1F});
}

void EndContext(CFW_SIM_ID sim, UINT8 smIndex) { cfw_test::FromStack(kDeactivateInd, sim, {smIndex, 0x24}); }

}  // namespace gprs_test

// The network service's packet registration status, as the tests set it.
extern "C" UINT32 CFW_GprsGetstatus(CFW_NW_STATUS_INFO* pStatus, CFW_SIM_ID nSimID)
{
    if (pStatus == nullptr || nSimID >= CFW_SIM_COUNT) { return ERR_CFW_INVALID_PARAMETER; }
    *pStatus = CFW_NW_STATUS_INFO{};
    pStatus->nStatus = gprs_test::g_psStatus[nSimID];
    return ERR_SUCCESS;
}
