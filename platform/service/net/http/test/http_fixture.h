// The HTTP client in the booted kernel's framework task, with the bearer double carrying its
// connections to servers on the host's loopback (10.0.2.2 from the module), and the records of
// one GET as a caller makes them.
#pragma once

#include <memory>
#include <string>

#include "bearer/gprs_bearer.h"
#include "cfw_fixture.h"
#include "http_client.h"

namespace http_test {

// What the client passed to the user-output hook (its double in http_uart_double.cc, for the
// programs that do not link the SDK; the SDK's own hook drops it).
std::string& UartOutput();

// One GET's records: the URL buffer, the working record with its URL record, request and host
// and path buffers; freed with the record (in the task that made it).
struct Fetch {
    Fetch();
    ~Fetch();
    Fetch(const Fetch&) = delete;
    Fetch& operator=(const Fetch&) = delete;
    mUpnpHttpResponse* Get(const std::string& url);
    BOOL Init(const std::string& url);
    char urlText[HTTP_BUFFER_SIZE] = {};
    char host[HTTP_BUFFER_SIZE] = {};
    char path[HTTP_BUFFER_SIZE] = {};
    CgHttpApi api{};
    Http_info info{};
};

// The module's URL of a path on a host port.
std::string HostUrl(std::uint16_t port, const std::string& path);

class HttpTest : public cfw_test::CfwTest {
protected:
    std::unique_ptr<bearer::GprsBearer> bearer;
    bool finished = false;

    void Begin(const bearer::RouterConfig& config = {});
    void End();
    void TearDown() override;
};

}  // namespace http_test
