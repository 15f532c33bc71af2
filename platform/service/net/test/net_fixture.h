// The TCP/IP core in the booted kernel's "CFW" task (the framework's fixture), with what its
// tests add: a plain interface that keeps what the core sends, a way to run code in the core,
// and a switch that makes the framework's messages fail to allocate.
#pragma once

#include <functional>
#include <vector>

#include "cfw_fixture.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/udp.h"

namespace net_test {

// While set, CFW_BalSendMessage fails (no memory) for that many calls.
extern int g_failMessages;

// Runs `work` in the core (posted as a callback) and waits for it; false when it could not be posted.
bool InCore(const std::function<void()>& work);

// An interface up and link-up at address a.b.c.d with netmask 0 that keeps each packet it sends.
struct TestNetif {
    netif nif{};
    std::vector<std::vector<u8_t>> sent;
    bool loop = false;   // hand each sent packet back to the core (Loop)
    void Add(u32_t hostOrderAddress);
    // Removes it (a test ends with none: the resolver's timer runs while an interface is up).
    void Remove();
};

// Two interfaces whose packets loop back into the core, each to the interface that owns the
// destination: the module's side 10.0.2.15 and a peer 10.0.2.2 served by the core's raw API.
struct Loop {
    TestNetif module;
    TestNetif peer;
    void Add();
    void Remove();
};

// Hands a packet to the interface's input as a received one (from a task, posted to the core).
void Receive(TestNetif& n, const std::vector<u8_t>& packet);

// Lets simulated time pass in the calling task.
void SleepMs(u32_t ms);

// The tests' DNS server on a looping interface: A queries get 10.1.2.3 (TTL 60), names beginning
// "none" get "no such name". The receive argument, when not NULL, is an int that counts queries.
void AnswerDnsQuery(void* queries, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port);

}  // namespace net_test
