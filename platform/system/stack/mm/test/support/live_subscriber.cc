/*
 * Provides one subscriber's card and runs a scenario with it at wall-clock pace. Card edits the
 * default card's JSON text and then parses it; RunPaced inserts the result, runs the scenario and
 * shuts the stack down. The IMSI octets stand both in kEfImsi and in Card's replacement text, so
 * they must change together.
 */
#include "live_subscriber.h"

#include <gtest/gtest.h>

#include <string>

#include "gb_double.h"
#include "itf_mm.h"
#include "sim/chip.h"

namespace live_subscriber {

namespace {
constexpr u32 kStkStopReq = 0x000AFF03u;   // the stack's stop, as the stack interface sends it to MM
}

// A length of 8, then digits with the low nibble first; the low nibble of 0x09 is not a digit. So
// 09 10 10 gives 0, 01, 01 and the final 20 gives 02.
const task_bench::Bytes kEfImsi{8, 0x09, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x20};

sim::SimCardDescription Card()
{
    std::string json = sim::DefaultSimCardJson();
    const auto replace = [&json](const std::string& from, const std::string& to) {
        // The search goes on behind the inserted text, so a replacement that contains its own
        // pattern cannot loop.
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

void RunPaced(std::span<const sxs_TaskCfg_t> stack, const std::function<void()>& scenario)
{
    // The scenario lambda captures nothing and reaches the caller's function through this pointer,
    // which stays valid because the run ends before RunPaced returns.
    static const std::function<void()>* s_scenario;
    s_scenario = &scenario;
    sim::Board board;
    board.paced = true;
    sim::Chip chip{board};
    chip.Model<sim::SimIfModel>().Insert(0, Card());
    const sim::RunResult r = task_bench::Run(chip, {.stack = stack, .scenario = [] {
                                                      (*s_scenario)();
                                                      task_bench::Post(MM_MBX, kStkStopReq, 0, {0});
                                                      gb_double::Pump(3000);
                                                      gb_double::Stop();
                                                      task_bench::Received().clear();
                                                  },
                                                  .limit = sim::Seconds(300), .leakCheck = false});
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
}

}  // namespace live_subscriber
