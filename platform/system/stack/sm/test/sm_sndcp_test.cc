// The "SM" and "SNDCP" tasks in one firmware, as the image holds them, over recording doubles of
// GMM, LLC and the stack interface task: a context activated and deactivated by the framework
// goes through both tasks' state machines, each working on its own current context.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "itf_il.h"
#include "itf_llc.h"
#include "itf_snd.h"
#include "sm.h"
#include "sm_itf.h"
#include "snd.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using task_bench::Bytes;

constexpr u32 kSmSndSim = 0;
constexpr sxs_TaskCfg_t kSmSndTasks[] = {
    sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<SM_MM_MBX>),
    sxs_StackTask(SXS_TASK_LLC, task_bench::kRecorder<LLC_MBX>),
    sxs_StackTask(SXS_TASK_SM, sm_TaskParse),
    sxs_StackTask(SXS_TASK_SNDCP, snd_TaskParse),
    sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<SM_API_MBX>),
};

template <typename T>
Bytes SmSndBytesOf(const T& body)
{
    const u8* p = reinterpret_cast<const u8*>(&body);
    return Bytes(p, p + sizeof body);
}

// The network's SM message as GMM hands it up.
void SmSndFromNetwork(const Bytes& message)
{
    Bytes body(offsetof(IlBody_t, Data) + message.size());
    IlBody_t il{};
    il.DataOffset = 0;
    il.DataLen = static_cast<u16>(message.size());
    std::memcpy(body.data(), &il, offsetof(IlBody_t, Data));
    std::memcpy(body.data() + offsetof(IlBody_t, Data), message.data(), message.size());
    task_bench::Post(SM_MBX, MMP_DATA_IND, kSmSndSim, body);
}

std::optional<task_bench::Got> SmSndWaitFor(u32 id)
{
    return task_bench::WaitFor(task_bench::Message(id, kSmSndSim), 2000);
}

TEST(SmWithSndcp, ActivationAndDeactivationPassThroughBothTasks)
{
    task_bench::RunOnNewChip({.stack = kSmSndTasks, .scenario = [] {
        api_PdpCtxActivateReq_t req{};
        req.NSapi = 5;
        req.QoSLen = 11;
        req.QoS[0] = 0x23;   // reliability class 3: unacknowledged, no link to establish
        req.QoS[1] = 0x72;
        req.PDPAddLen = 2;
        req.PDPAddress[0] = 0x01;
        req.PDPAddress[1] = 0x21;
        task_bench::Post(SM_MBX, SM_PDP_CTXACTIVATE_REQ, kSmSndSim, SmSndBytesOf(req));
        ASSERT_TRUE(SmSndWaitFor(MMP_DATA_REQ)) << "ACTIVATE PDP CONTEXT REQUEST";
        // The accept for TI 0: SAPI 3, QoS as asked, radio priority 2, address 10.1.2.3.
        SmSndFromNetwork({0x8A, 0x42, 0x03, 0x03, 0x23, 0x72, 0x1F, 0x02, 0x2B, 0x06, 0x01, 0x21, 0x0A, 0x01, 0x02, 0x03});
        const auto cnf = SmSndWaitFor(SM_PDP_CTXACTIVATE_CNF);
        ASSERT_TRUE(cnf) << "SNDCP took up NSAPI 5 and SM confirmed";
        EXPECT_EQ(cnf->At(0), 0) << "SmIndex of TI 0";
        EXPECT_EQ(Bytes(cnf->body.begin() + 1, cnf->body.begin() + 8), (Bytes{6, 0x01, 0x21, 10, 1, 2, 3}));

        task_bench::Post(SM_MBX, SM_PDP_CTXDEACTIVATE_REQ, kSmSndSim, SmSndBytesOf(api_PdpCtxDeactivateReq_t{0, 36}));
        ASSERT_TRUE(SmSndWaitFor(MMP_DATA_REQ)) << "DEACTIVATE PDP CONTEXT REQUEST";
        SmSndFromNetwork({0x8A, 0x47});
        const auto done = SmSndWaitFor(SM_PDP_CTXDEACTIVATE_CNF);
        ASSERT_TRUE(done) << "SNDCP let NSAPI 5 go and SM confirmed";
        EXPECT_EQ(done->At(0), 0);
        EXPECT_TRUE(task_bench::Of(task_bench::Message(SM_PDP_CTXDEACTIVATE_IND)).empty());
    }});
}

}  // namespace
