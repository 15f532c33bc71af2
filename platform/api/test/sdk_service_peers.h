// What the tests of the SDK's application services (cell location, the IoT cloud client) share
// through the bearer double, beside the host's servers (sdk_service_servers.h): a DNS server that
// sends every name to the host, a pacer that keeps the bearer serving the host while the
// application's call blocks, and the SDK's trace texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bearer/gprs_bearer.h"
#include "bearer/host_peers.h"
#include "sdk_service_servers.h"

namespace service_test {

// A DNS server on the host that answers every A query with the host's address (10.0.2.2).
bearer::Answer AnyNameToTheHost();

// The bearer double brought up for an application, with a task that keeps it serving the host
// in short steps while a call of the application blocks its task.
class ServiceBearer {
public:
    explicit ServiceBearer(bearer::RouterConfig config);
    void Up();     // from the test's task
    void Down();
    bearer::GprsBearer& Bearer() { return *bearer_; }

private:
    static void Pace(void* self);
    bearer::RouterConfig config_;
    std::unique_ptr<bearer::GprsBearer> bearer_;
    bool stopped_ = false;
};

// The SDK's trace texts since the last Clear (the program wraps Trace0).
std::vector<std::string>& SdkTraces();
bool Traced(const std::string& text);

}  // namespace service_test
