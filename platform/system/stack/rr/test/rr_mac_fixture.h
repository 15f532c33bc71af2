// What the MAC's tests share: the network's blocks, and a body run in the RR task.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_pcu_blocks.h"
#include "rr_task.h"

namespace rr_test {

// Runs fn in the RR task on the SIM's context (through an event the recording machine takes).
inline void InRr(std::function<void()> fn, u32 sim = 0)
{
    bool ran = false;
    g_onRun = [&] {
        if (!ran && pRRCtx->SimIndex == sim) {
            ran = true;
            fn();
        }
    };
    Post(RR_TASK_MBX, MAC_ESTAB_REQ, sim, {});
    Sleep(1);
    g_onRun = nullptr;
    EXPECT_TRUE(ran);
    (void)TakeRan();
}

}  // namespace rr_test
