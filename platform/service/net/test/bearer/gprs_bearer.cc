/*
 * One task moves packets between the linked service and the router: each pass takes the uplink,
 * steps the router, delivers what arrived and updates flow control, then sleeps on a semaphore
 * until the earlier of their next wake times or a Wake.
 */
#include "gprs_bearer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cos.h"
#include "sim/chip.h"

namespace bearer {
namespace {

// The least urgent task but the idle one: it runs, and may wait for the host, only when every
// other task waits.
constexpr UINT8 kTaskPriority = 250;

sim::Time Now() { return sim::Chip::Current().Now(); }

}  // namespace

GprsBearer::GprsBearer(const RouterConfig& config) : router_(config), service_(MakeService(*this)) {}

GprsBearer::~GprsBearer() = default;

void GprsBearer::Start()
{
    ASSERT_EQ(sys_sem_new(&wake_, 0), ERR_OK);
    started_ = true;
    ASSERT_NE(COS_CreateTask(Task, this, nullptr, 1024, kTaskPriority, 0, 0, "Bearer"), HANDLE{});
}

void GprsBearer::Stop()
{
    stopped_ = true;
    Wake();
}

void GprsBearer::Wake()
{
    // Before Start there is no semaphore to signal; a wake that early is dropped, and the task's
    // first pass runs without one.
    if (started_) { sys_sem_signal(&wake_); }
}

void GprsBearer::Task(void* self)
{
    static_cast<GprsBearer*>(self)->Serve();
}

void GprsBearer::Serve()
{
    for (;;) {
        // Once stopped, the task never returns: later wakes only bring it back to this wait.
        if (stopped_) {
            (void)sys_arch_sem_wait(&wake_, 0);
            continue;
        }
        service_->TakeUplink(Now());
        std::vector<Packet> arrived = router_.Step(Now());
        if (!arrived.empty()) { service_->Deliver(arrived); }
        service_->ControlFlow(Now());
        const sim::Time now = Now();
        const sim::Time next = std::min(router_.NextWake(now), service_->NextWake(now));
        if (next == sim::kNever) {
            (void)sys_arch_sem_wait(&wake_, 0);
        } else {
            // Rounded up so as not to wake early: 1.5 ms waits 2. Zero becomes 1, because a
            // timeout of 0 would wait for ever.
            const sim::Time ms = (next - now + sim::kMillisecond - 1) / sim::kMillisecond;
            (void)sys_arch_sem_wait(&wake_, static_cast<u32_t>(ms == 0 ? 1 : ms));
        }
    }
}

}  // namespace bearer
