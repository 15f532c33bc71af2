// The stub's tests run on the kernel of a simulated chip (its traces go out on the host link);
// a test's body runs as a task standing in for the frame interrupt and the tool in turn.
#pragma once

#include <functional>

#include "calib_doubles.h"
#include "calib_stub.h"
#include "calib_stub_doubles.h"
#include "host_link_fixture.h"

class CalibStubKernelTest : public HostLinkTest {
protected:
    // Opens the stub (with or without the non-signalling test) as its task does.
    explicit CalibStubKernelTest(BOOL nst)
    {
        calib_doubles::Reset();
        stub_doubles::Reset();
        calib_StubOpen(nst);
        calib_StubFintIrqHandler(1);   // the first interrupt only starts
    }

    static constexpr u32 kDrainTicks = 400;

    void InKernel(std::function<void()> body)
    {
        static std::function<void()>* s_body;
        static bool s_done;
        s_body = &body;
        s_done = false;
        const sim::RunResult r = Boot([] {
            sx_sim::StartTask("Frames", 30, [](void*) {
                (*s_body)();
                s_done = true;
                sxr_Sleep(kDrainTicks);   // the host link sends the traces
                sim::Chip::Current().Breakpoint("frames done");
            });
        }, sim::Seconds(5));
        EXPECT_EQ(r.message, "frames done");
        EXPECT_TRUE(s_done);
    }

    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i) { calib_StubFintIrqHandler(1); }
    }
};
