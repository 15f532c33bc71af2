/*
 * Brings the framework, the bearer double and the socket application up in that order, then starts
 * a task that wakes the bearer about every 20 ms until Down. The linker sends Trace0 calls here,
 * where the formatted text is kept for Traced and then passed on.
 */
#include "sdk_service_peers.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "cos.h"
#include "dns_answers.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "sdk_socket_app.h"

extern "C" bool __real_Trace0(uint16_t nIndex, const char* fmt, ...);
extern "C" bool __wrap_Trace0(uint16_t nIndex, const char* fmt, ...)
{
    char text[2048];
    va_list args;
    va_start(args, fmt);
    (void)std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    service_test::SdkTraces().emplace_back(text);
    // The text is already formatted, so it goes on as an argument of "%s": a percent sign in it
    // would otherwise be read as a conversion.
    return __real_Trace0(nIndex, "%s", text);
}

namespace service_test {

bearer::Answer AnyNameToTheHost()
{
    return [](const Bytes& q) -> Bytes {
        // The shortest question takes 17 octets: a 12-octet header, a one-octet root name, type
        // and class.
        if (q.size() < 17) { return {}; }
        Bytes a = dns_test::Response(q);
        // Zeroes the header's answer, authority and additional counts, so the reply starts without
        // records.
        a[6] = a[7] = a[8] = a[9] = a[10] = a[11] = 0;
        // With the question last, this is the low octet of its type: 1 (A) gets the address, while
        // 28 (AAAA) gets a reply with no record added.
        if (q[q.size() - 3] == 1) { dns_test::AddRecord(a, 1, 60, {10, 0, 2, 2}); }
        return a;
    };
}

ServiceBearer::ServiceBearer(bearer::RouterConfig config) : config_(std::move(config)) {}

void ServiceBearer::Up()
{
    cfw_test::PowerOn();
    bearer_ = std::make_unique<bearer::GprsBearer>(config_);
    ASSERT_TRUE(bearer_->Router().Ok());
    bearer_->Start();
    bearer_->Attach();
    bearer_->Activate();
    sdk_socket::StartApplication();
    // Just more urgent than the bearer: it runs only when the rest of the system waits.
    ASSERT_NE(COS_CreateTask(Pace, this, nullptr, 1024, 249, 0, 0, "Pacer"), HANDLE{});
}

void ServiceBearer::Down()
{
    // Set first, so that the pacer leaves its loop instead of waking a stopped bearer.
    stopped_ = true;
    bearer_->Deactivate();
    bearer_->Stop();
}

void ServiceBearer::Pace(void* self)
{
    auto* b = static_cast<ServiceBearer*>(self);
    while (!b->stopped_) {
        b->bearer_->Router().ExpectHost();
        b->bearer_->Wake();
        (void)COS_Sleep(20);
    }
    sys_sem_t never{};
    if (sys_sem_new(&never, 0) != ERR_OK) { return; }
    for (;;) { (void)sys_arch_sem_wait(&never, 0); }
}

std::vector<std::string>& SdkTraces()
{
    static std::vector<std::string> traces;
    return traces;
}

bool Traced(const std::string& text)
{
    for (const std::string& t : SdkTraces()) {
        if (t.find(text) != std::string::npos) { return true; }
    }
    return false;
}

}  // namespace service_test
