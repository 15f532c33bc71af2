// The framework task with the settings and the module store up, for the tests of stored messages.
#pragma once

#include <functional>

#include "cfw_fixture.h"
#include "sms_dm.h"
#include "sms_params.h"

namespace sms_test {

class ModuleStoreTest : public cfw_test::CfwTest {
protected:
    void SetUp() override
    {
        CfwTest::SetUp();
        ForgetFiles();
    }
    // Runs `body` with the NV record and a fresh module store.
    void InStore(const std::function<void()>& body)
    {
        Run([&] {
            BringUpSettings();
            ASSERT_EQ(SMS_DM_Init(), 0);
            body();
        });
    }
};

}  // namespace sms_test
