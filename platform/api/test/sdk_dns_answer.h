// A DNS server's answer for the tests that give the module's resolver a server on the host.
#pragma once

#include <cstdint>
#include <vector>

namespace sdk_test {

// Answers an A query for "echo.test" with 10.0.2.2, "one.test" with 10.9.8.1, "two.test" with
// 10.9.8.2 and any other name with "no such name"; nothing for what is no query.
std::vector<std::uint8_t> DnsAnswer(const std::vector<std::uint8_t>& q);

}  // namespace sdk_test
