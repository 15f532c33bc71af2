#include "live_subscriber.h"

#include <gtest/gtest.h>

#include <string>

namespace live_subscriber {

const task_bench::Bytes kEfImsi{8, 0x09, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x20};

sim::SimCardDescription Card()
{
    std::string json = sim::DefaultSimCardJson();
    const auto replace = [&json](const std::string& from, const std::string& to) {
        for (std::size_t at = json.find(from); at != std::string::npos; at = json.find(from, at + to.size())) {
            json.replace(at, from.size(), to);
        }
    };
    replace("\"08 09 10 10 10 32 54 76 98\"", "\"08 09 10 10 00 00 00 00 20\"");
    replace("\"ki\": \"465B5CE8B199B49FAA5F0A2EE238A6BC\"", "\"algorithm\": \"comp128v1\", \"ki\": \"000102030405060708090A0B0C0D0E0F\"");
    const std::size_t opc = json.find("\"opc\"");
    json.erase(opc, json.find('\n', opc) + 1 - opc);
    sim::SimCardDescription d;
    std::string error;
    EXPECT_TRUE(sim::ParseSimCardDescription(json, d, error)) << error;
    return d;
}

}  // namespace live_subscriber
