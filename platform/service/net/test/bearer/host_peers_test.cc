// The host's server programs start on ports nobody else holds, and are waited for until they
// hold them: a port another process takes between the probe and the program's bind is no reason
// for a test to fail.
#include "host_peers.h"

#include <spawn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int StartDnsmasq(std::uint16_t port)
{
    std::vector<std::string> args = {"/usr/sbin/dnsmasq", "--keep-in-foreground", "--port=" + std::to_string(port),
                                     "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv", "--no-hosts",
                                     "--pid-file=", "--user=root", "--conf-file=/dev/null"};
    std::vector<char*> argv;
    for (std::string& arg : args) { argv.push_back(arg.data()); }
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

TEST(HostPeersTest, AServerWhosePortWasTakenIsStartedAgainOnAnotherAndReadyOnceItHoldsIt)
{
    if (access("/usr/sbin/dnsmasq", X_OK) != 0) { GTEST_SKIP() << "dnsmasq is not installed"; }
    // Another process's TCP listener on the port dnsmasq is told first (free on UDP): it fails.
    const bearer::EchoServer other(false, true);
    ASSERT_NE(other.Port(), 0);
    EXPECT_TRUE(bearer::HoldsPort(getpid(), bearer::kHoldsTcp, other.Port()));
    EXPECT_FALSE(bearer::HoldsPort(getpid(), bearer::kHoldsUdp, other.Port()));
    std::vector<std::uint16_t> ports;
    int starts = 0;
    const int pid = bearer::SpawnOnFreePorts(1, bearer::kHoldsUdp | bearer::kHoldsTcp,
                                             [&](const std::vector<std::uint16_t>& on) {
                                                 return StartDnsmasq(starts++ == 0 ? other.Port() : on[0]);
                                             },
                                             ports);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(starts, 2);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_NE(ports[0], other.Port());
    EXPECT_TRUE(bearer::HoldsPort(pid, bearer::kHoldsUdp | bearer::kHoldsTcp, ports[0]));
    // The port held by this process is not dnsmasq's.
    EXPECT_FALSE(bearer::HoldsPort(pid, bearer::kHoldsTcp, other.Port()));
    bearer::EndProcess(pid);
}

}  // namespace
