// The bearer double under the GPRS glue, for tests only: a task of its own runs the router in
// simulated time, after every other task, and sleeps while nothing is in flight. What stands on
// the framework's side of it depends on the stage the test program links (its Service):
// - service_stand_in.cc: the bearer stands for the framework's packet-data service. It activates
//   one context through the glue, takes the core's uplink packets from CFW_GprsSendData, hands
//   the router's downlink packets to the glue as EV_CFW_GPRS_DATA_IND, and stores uplink packets
//   while the link's send queue is over its limit, releasing them with EV_CFW_GPRS_CTRL_RELEASE_IND
//   once half of it has gone.
// - service_scripted_stack.cc: the real packet-data service runs beside the scripted stack at the
//   "API" boundary. Session management's answers give the router's module address and the host
//   (10.0.2.2) as DNS servers; the bearer takes the N-PDUs queued for SNDCP, returns downlink ones
//   as SNDCP's data indications, and stops and releases the uplink with the stack's flow control.
// Either way the context's address is 10.0.2.15 and both DNS servers are the host.
#pragma once

#include <memory>

#include "cfw_types.h"
#include "lwip/sys.h"
#include "slirp_router.h"

namespace bearer {

class GprsBearer;

// The framework's side of the bearer at the stage the test program links.
class BearerService {
public:
    virtual ~BearerService() = default;
    virtual void Attach() = 0;
    virtual void Activate(UINT8 sim, UINT8 cid) = 0;
    virtual void Deactivate() = 0;
    // In the bearer's task, at each of its steps: the uplink packets waiting for the router, the
    // downlink packets that crossed the link, the flow control after them, and when the service
    // needs the task again (sim::kNever: only when woken).
    virtual void TakeUplink(sim::Time now) = 0;
    virtual void Deliver(const std::vector<Packet>& packets) = 0;
    virtual void ControlFlow(sim::Time now) = 0;
    virtual sim::Time NextWake(sim::Time now) const = 0;
};
// Defined by the stage's source.
std::unique_ptr<BearerService> MakeService(GprsBearer& bearer);

class GprsBearer {
public:
    explicit GprsBearer(const RouterConfig& config);
    ~GprsBearer();
    GprsBearer(const GprsBearer&) = delete;
    GprsBearer& operator=(const GprsBearer&) = delete;

    // From a task of the running kernel: starts the bearer's task.
    void Start();
    // From the test's task, once the framework is on: what must be there before a context can be
    // activated (the packet service attached, SNDCP's queue).
    void Attach() { service_->Attach(); }
    // Activates or deactivates the context as the framework would; the interface is there after
    // Activate and gone after Deactivate.
    void Activate(UINT8 sim = 0, UINT8 cid = 1) { service_->Activate(sim, cid); }
    void Deactivate() { service_->Deactivate(); }
    // The task stops serving (so the system can go quiet at the end of a test).
    void Stop();
    // Wakes the task: something for it to do (a host client is about to connect, ...).
    void Wake();

    SlirpRouter& Router() { return router_; }
    std::uint32_t flowLimit = 64 * 1024;   // uplink bytes queued on the link before the uplink is held
    std::uint32_t releases = 0;            // times a held uplink was released

private:
    static void Task(void* self);
    void Serve();

    SlirpRouter router_;
    std::unique_ptr<BearerService> service_;
    sys_sem_t wake_{};
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace bearer
