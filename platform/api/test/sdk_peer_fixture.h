// The SDK's peer tests' base fixtures: the framework of the tests, each test's body checked to
// reach its end (a body that returned early at a failed assertion left its peers running), and
// the module on the bearer double, which reaches the test's servers on the host's loopback.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "bearer/gprs_bearer.h"
#include "cfw_fixture.h"

namespace sdk_test {

class PeerTest : public cfw_test::CfwTest {
protected:
    bool finished = false;

    void TearDown() override
    {
        EXPECT_TRUE(finished) << "the test's body did not reach its end";
        CfwTest::TearDown();
    }
};

class BearerPeerTest : public PeerTest {
protected:
    std::unique_ptr<bearer::GprsBearer> bearer;

    // The bearer up with `config` and the context active through it; the framework is on.
    void OpenBearer(const bearer::RouterConfig& config)
    {
        bearer = std::make_unique<bearer::GprsBearer>(config);
        ASSERT_TRUE(bearer->Router().Ok());
        bearer->Start();
        bearer->Attach();
        bearer->Activate();
    }
    void End()
    {
        bearer->Deactivate();
        bearer->Stop();
        finished = true;
    }
};

}  // namespace sdk_test
