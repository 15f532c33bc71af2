#include "http_fixture.h"

#include <cstring>

#include <gtest/gtest.h>

namespace http_test {

Fetch::Fetch()
{
    api.url = mupnp_net_uri_new();
    api.g_httpReq = mupnp_http_request_new();
    api.host = host;
    api.uri_path = path;
    info.url = urlText;
    info.cg_http_api = &api;
}

Fetch::~Fetch()
{
    mupnp_http_request_delete(api.g_httpReq);
    mupnp_net_uri_delete(api.url);
}

BOOL Fetch::Init(const std::string& url)
{
    return Http_init(&api, reinterpret_cast<UINT8*>(const_cast<char*>(url.c_str())));
}

mUpnpHttpResponse* Fetch::Get(const std::string& url)
{
    std::snprintf(urlText, sizeof urlText, "%s", url.c_str());
    return Http_get(&info);
}

std::string HostUrl(std::uint16_t port, const std::string& path)
{
    return "http://10.0.2.2:" + std::to_string(port) + path;
}

void HttpTest::Begin(const bearer::RouterConfig& config)
{
    cfw_test::PowerOn();
    bearer = std::make_unique<bearer::GprsBearer>(config);
    ASSERT_TRUE(bearer->Router().Ok());
    bearer->Start();
    bearer->Attach();
    bearer->Activate();
}

void HttpTest::End()
{
    bearer->Deactivate();
    bearer->Stop();
    finished = true;
}

void HttpTest::TearDown()
{
    EXPECT_TRUE(finished) << "the test's body did not reach its end";
    CfwTest::TearDown();
}

}  // namespace http_test
