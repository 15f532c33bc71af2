// The SDK on the simulated chip as bring-up leaves it for the application: the kernel with its
// static mailboxes, the framework and OS-layer heaps, the host link open with a trace reader on
// its far end, and the test's body running in an application task.
#pragma once

#include "host_link_fixture.h"
#include "sdk_core.h"

class SdkTest : public HostLinkTest {
protected:
    // Runs `body` in an OS-layer task once the host's level maps are in force.
    void InTask(void (*body)(), sim::Time limit = sim::Milliseconds(300));
    // The trace texts of one module ("M15 ..." for the application's).
    std::vector<std::string> TextsOf(unsigned module);
};
