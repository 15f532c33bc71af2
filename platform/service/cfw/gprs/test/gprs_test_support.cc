/*
 * Plays the stack and the application around the packet-data service, so that a test can drive it
 * without real session management or SNDCP. Stack messages go in through cfw_test::FromStack, or
 * as answers scripted on cfw_test::Api() that a request sets off, with API structures copied octet
 * for octet as bodies. What the framework sent, delivered or queued is read back as copies.
 * StartPacketService has to come before contexts are activated, because it powers on and reports
 * both SIMs registered.
 */
#include "gprs_test_support.h"

#include <cstring>

#include "cfw_nw.h"
#include "lwip/tcpip.h"
#include "rr_api_reports.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace gprs_test {

constexpr UINT32 kPsRegStatusInd = 0x000A0181u;

void ReportPs(CFW_SIM_ID sim, UINT8 status)
{
    cfw_test::FromStack(kPsRegStatusInd, sim,
                        BodyBytes(api_NwPsRegStatusInd_t{status, 0, {0x00, 0xF1, 0x10, 0, 1, 5}, {0x02, 0x03}, 0, 1}));
}

// The reports follow CFW_NwInit, so the network service is started when they arrive. A failed
// ASSERT leaves only this function; the caller goes on unless it checks for it.
void StartPacketService()
{
    cfw_test::PowerOn();
    ASSERT_EQ(CFW_NwInit(), ERR_SUCCESS);
    ReportPs(CFW_SIM_0, 1);
    ReportPs(CFW_SIM_1, 1);
}

// With several requests sent, the latest counts. With none, the test is marked failed and a zeroed
// request is returned.
api_PdpCtxActivateReq_t LastActivation()
{
    api_PdpCtxActivateReq_t req{};
    const auto sent = cfw_test::Sent(kActivateReq);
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

namespace {

// Empty vectors skip the copy, as their data() may be null, and leave a length of 0 with a zeroed
// field.
Bytes ConfirmBody(UINT8 smIndex, const Bytes& address, const Bytes& pco, const Bytes& qos)
{
    api_PdpCtxActivateCnf_t cnf{};
    cnf.SmIndex = smIndex;
    cnf.PDPAddLen = static_cast<UINT8>(address.size());
    if (!address.empty()) { std::memcpy(cnf.PDPAddress, address.data(), std::min(address.size(), sizeof cnf.PDPAddress)); }
    cnf.ProtocolCfgOptionLen = static_cast<UINT8>(pco.size());
    if (!pco.empty()) { std::memcpy(cnf.ProtocolCfgOption, pco.data(), std::min(pco.size(), sizeof cnf.ProtocolCfgOption)); }
    cnf.QoSLen = static_cast<UINT8>(qos.size());
    if (!qos.empty()) { std::memcpy(cnf.QoS, qos.data(), std::min(qos.size(), sizeof cnf.QoS)); }
    return BodyBytes(cnf);
}

}  // namespace

UINT8 CreateSndcpQueue(CFW_SIM_ID sim)
{
    const UINT8 queue = _sxr_NewQueue("sndcp data req", nullptr);
    cfw_test::FromStack(kQueueCreateInd, sim, {queue});
    return queue;
}

// The payload starts `offset` octets after the 28-octet head, and `end` counts from that same
// point: offset 3 and end 43 give 40 octets. Each block is copied out before it is freed.
std::vector<Bytes> TakeQueued(UINT8 queue)
{
    std::vector<Bytes> out;
    while (void* block = sxr_QueueRmvFirst(queue)) {
        const auto* b = static_cast<const UINT8*>(block);
        UINT16 end = 0;
        std::memcpy(&end, b + 24, sizeof end);
        const UINT8 offset = b[26];
        out.emplace_back(b + 28 + offset, b + 28 + end);
        _sxr_HFree(&block);
    }
    return out;
}

void Activate(UINT8 cid, CFW_SIM_ID sim, UINT8 smIndex, const Bytes& pco, const Bytes& address)
{
    Bytes pdpAddress = {0x01, 0x21};   // IETF, IPv4
    if (address.empty()) {
        pdpAddress.insert(pdpAddress.end(), {10, 45, 0, static_cast<UINT8>(cid + 1)});
    } else {
        pdpAddress.insert(pdpAddress.end(), address.begin(), address.end());
    }
    // Session management names the transaction, then accepts with an address of the GGSN's pool.
    cfw_test::Api().Once(kActivateReq,
                         {{kSmIndexInd, BodyBytes(api_PdpCtxSmIndexInd_t{smIndex, static_cast<UINT8>(cid + 4)})},
                          {kActivateCnf, ConfirmBody(smIndex, pdpAddress, pco,
                                                     {0x23, 0x62, 0x1F})}});
    ASSERT_EQ(CFW_GprsAct(1, cid, static_cast<UINT16>(0x20 + cid), sim), ERR_SUCCESS);
}

void EndContext(CFW_SIM_ID sim, UINT8 smIndex) { cfw_test::FromStack(kDeactivateInd, sim, {smIndex, 0x24}); }

void InCfw(std::function<void()> work)
{
    // The requester is the least urgent task: the framework has run the callback when it resumes.
    auto* w = new std::function<void()>(std::move(work));
    // The callback takes a plain function pointer, so the lambda captures nothing and the work
    // travels as a heap object, which the callback deletes after running it.
    ASSERT_EQ(tcpip_callback([](void* p) {
        auto* f = static_cast<std::function<void()>*>(p);
        (*f)();
        delete f;
    }, w), ERR_OK);
}

// The length sits in the first two octets in host order and the payload starts at octet 3. Values
// wrap at 256: index 255 with seed 1 gives 0.
Bytes Packet(UINT16 length, UINT8 seed)
{
    Bytes b(length + 3u);
    std::memcpy(b.data(), &length, sizeof length);
    for (UINT16 i = 0; i < length; ++i) { b[3u + i] = static_cast<UINT8>(i + seed); }
    return b;
}

UINT32 Send(UINT8 cid, CFW_SIM_ID sim, Bytes& buffer)
{
    return CFW_GprsSendData(cid, reinterpret_cast<CFW_GPRS_DATA*>(buffer.data()), sim);
}

}  // namespace gprs_test
