// What the MAC's tests share: blocks written bit by bit, and a body run in the RR task.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_task.h"

namespace rr_test {

// Writes fields most significant bit first; Block pads with 0x2B to a radio block.
struct Bits {
    Bytes out;
    u32 pos = 0;
    Bits& Put(u32 value, u8 bits)
    {
        for (int i = bits - 1; i >= 0; --i, ++pos) {
            if (pos / 8 >= out.size()) { out.push_back(0); }
            if ((value >> i) & 1) { out[pos / 8] = static_cast<u8>(out[pos / 8] | 0x80 >> pos % 8); }
        }
        return *this;
    }
    Bytes Block(size_t octets = 23) const
    {
        Bytes b = out;
        const u32 used = pos % 8;
        if (used != 0) { b.back() = static_cast<u8>(b.back() | (0x2B & (0xFF >> used))); }
        while (b.size() < octets) { b.push_back(0x2B); }
        return b;
    }
};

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
