// The bearer double as the framework's packet-data service under the GPRS glue, for tests only:
// it activates one context whose address is the router's module address and whose DNS servers
// are the host (10.0.2.2), takes the core's uplink packets from CFW_GprsSendData, hands the
// router's downlink packets to BAL_ApsTaskTcpipProc as EV_CFW_GPRS_DATA_IND in "CFW", and stores
// uplink packets while the link's send queue is over its limit, releasing them with
// EV_CFW_GPRS_CTRL_RELEASE_IND once half of it has gone. A task of its own runs the router in
// simulated time, after every other task; it sleeps while nothing is in flight.
#pragma once

#include <deque>

#include "cfw_types.h"
#include "lwip/sys.h"
#include "slirp_router.h"

namespace bearer {

class GprsBearer {
public:
    explicit GprsBearer(const RouterConfig& config);
    ~GprsBearer();
    GprsBearer(const GprsBearer&) = delete;
    GprsBearer& operator=(const GprsBearer&) = delete;

    // From a task of the running kernel: starts the bearer's task.
    void Start();
    // Activates or deactivates the context through the glue, as the framework would.
    void Activate(UINT8 sim = 0, UINT8 cid = 1);
    void Deactivate();
    // The task stops serving (so the system can go quiet at the end of a test).
    void Stop();
    // Wakes the task: something for it to do (a host client is about to connect, ...).
    void Wake();

    SlirpRouter& Router() { return router_; }
    std::uint32_t flowLimit = 64 * 1024;   // uplink bytes queued on the link before packets are stored
    std::uint32_t releases = 0;            // EV_CFW_GPRS_CTRL_RELEASE_IND sent

    // The framework's side, called by the glue in "CFW".
    UINT32 SendData(UINT8 cid, const void* data, CFW_SIM_ID sim);
    void SendStored(UINT8 cid, CFW_SIM_ID sim);
    bool Owns(UINT8 cid, UINT8 sim) const { return active_ && cid == cid_ && sim == sim_; }

private:
    static void Task(void* self);
    void Serve();
    void Deliver(std::vector<Packet>& packets);

    SlirpRouter router_;
    sys_sem_t wake_{};
    bool started_ = false;
    bool stopped_ = false;
    bool active_ = false;
    bool releasePending_ = false;
    UINT8 sim_ = 0;
    UINT8 cid_ = 1;
    std::deque<Packet> stored_;
};

}  // namespace bearer
