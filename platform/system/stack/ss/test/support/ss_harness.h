// The "SS" task in the booted firmware over recording doubles of MM and the stack interface
// task, for the task's tests: a scenario posts the framework's requests, MM's primitives and the
// network's messages to SS's mailbox, sleeps in simulated time and takes what reached the
// doubles.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "itf_il.h"
#include "itf_mm.h"
#include "ss.h"
#include "ss_rx_msg.h"

namespace ss_test {

using Bytes = std::vector<u8>;

struct Got {
    u32 id;
    Bytes body;   // MM_DATA_REQ: the SS message
};

void RunSs(void (*scenario)());
void SleepTicks(u32 ticks);
void Sleep(u32 ms);
void Post(u32 id, const void* body, size_t size);
void Request(const api_SsActionReq_t& req);
void Mm(u32 id, u8 pdti, u8 second = 0);
// The network's SS message, as MM hands it up.
void Network(const Bytes& message);
// What arrived since the last call: MM's messages first, then the framework's, each double's
// in the order it received them (the doubles run as tasks of their own priorities).
std::vector<Got> Take();
std::vector<u32> Ids(const std::vector<Got>& got);
// The last SS message sent to the network.
Bytes LastAir(const std::vector<Got>& got);

template <typename T>
T As(const Got& g)
{
    T out{};
    EXPECT_GE(g.body.size(), sizeof out);
    std::memcpy(&out, g.body.data(), std::min(sizeof out, g.body.size()));
    return out;
}

// Requests of the framework.
api_SsActionReq_t Ussd(const std::string& text, u32 length = 0);
api_SsActionReq_t UssdAnswer(u8 ti, u32 messageType, u32 component, u32 operation = ss_UnstructuredSSRequest);
api_SsActionReq_t Simple(u32 code, u32 operation);
// A request taken up to the REGISTER sent on the established MM connection.
void Establish(const api_SsActionReq_t& req, u8 ti);

}  // namespace ss_test
