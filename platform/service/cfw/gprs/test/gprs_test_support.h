// The packet-data service's tests: the framework powered on with the network service registered
// for packet service on both SIMs (from the stack's report), session management's answers at the
// "API" boundary, and SNDCP's input queue.
#pragma once

#include <functional>
#include <vector>

#include "cfw_fixture.h"
#include "cfw_gprs.h"
#include "sm_itf.h"

namespace gprs_test {

using Bytes = std::vector<UINT8>;

constexpr UINT32 kActivateReq = 0x000A0400u;
constexpr UINT32 kModifyAcc = 0x000A0402u;
constexpr UINT32 kDeactivateReq = 0x000A0403u;
constexpr UINT32 kActivateCnf = 0x000A0480u;
constexpr UINT32 kSmIndexInd = 0x000A0481u;
constexpr UINT32 kActivateRej = 0x000A0482u;
constexpr UINT32 kActivateInd = 0x000A0483u;
constexpr UINT32 kModifyInd = 0x000A0486u;
constexpr UINT32 kDeactivateInd = 0x000A0487u;
constexpr UINT32 kDeactivateCnf = 0x000A0488u;
constexpr UINT32 kPsDataInd = 0x000A0580u;
constexpr UINT32 kQueueCreateInd = 0x000A0581u;

// Powers the framework on and starts the network service; both SIMs are attached.
void StartPacketService();
// The stack's packet registration report: 1 attached, 0 not.
void ReportPs(CFW_SIM_ID sim, UINT8 status);
api_PdpCtxActivateReq_t LastActivation();
// The events of this id the application side received.
std::vector<COS_EVENT> AppEvents(UINT32 id);

template <typename T>
Bytes BodyBytes(const T& body)
{
    const auto* p = reinterpret_cast<const UINT8*>(&body);
    return Bytes(p, p + sizeof body);
}

// Session management's answers.
void SmIndex(CFW_SIM_ID sim, UINT8 smIndex, UINT8 nsapi);
// An uplink queue for the SIM's SNDCP, announced as the stack does; its number.
UINT8 CreateSndcpQueue(CFW_SIM_ID sim);
// The payloads waiting on the queue, taken off it.
std::vector<Bytes> TakeQueued(UINT8 queue);

// The network ends the context of this transaction (its interface goes with it).
void EndContext(CFW_SIM_ID sim, UINT8 smIndex);
// Runs `work` in "CFW" (where the uplink, the glue and the flow control run) and returns after it.
void InCfw(std::function<void()> work);

// Activates the CID (NSAPI CID + 4) with the address 10.45.0.<cid + 1>, or `address` when one is
// given: request, SM index, result.
void Activate(UINT8 cid, CFW_SIM_ID sim, UINT8 smIndex, const Bytes& pco = {}, const Bytes& address = {});
// An IP packet buffer of `length` octets, each its index + seed.
Bytes Packet(UINT16 length, UINT8 seed);
UINT32 Send(UINT8 cid, CFW_SIM_ID sim, Bytes& buffer);

}  // namespace gprs_test
