// USSD on the network on loopback: the real "SS", "CC", "MM" and "Sim" tasks, RR's connection
// machine, LAPDm and the layer-1 stand-in as osmo-bts-trx's transceiver; the stack interface task
// is a recorder. osmo-msc hands the dialogue to osmo-hlr, whose USSD routes answer *#100# with the
// subscriber's MSISDN and *#101# with the IMSI (scripts/network/cfg/osmo-hlr.cfg).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "cs_live.h"
#include "ss_ussd_packed.h"
#include "task_bench.h"

namespace {

using cs_live::kSeconds;

// What reached the stack interface task for one USSD string.
struct UssdOutcome {
    std::optional<u8> ti;          // SS_TI_IND
    u32 report = 0;                // SS_ACTION_CNF, SS_ACTION_IND or SS_ERROR_IND
    u32 operation = 0;
    std::string text;
    bool idleAfter = false;        // the network released the connection
};
UssdOutcome g_ussd[2];

// The framework's USSD request with `code`, up to SS's report and the connection's release. A
// BTS that restarted meanwhile loses the first try (it does when the chip falls behind the wall
// clock): the framework tries again.
void AskTheNetwork(const char* code, UssdOutcome& out)
{
    for (int attempt = 0; attempt < 2 && out.report != SS_ACTION_CNF; ++attempt) {
        task_bench::Take(task_bench::ToMailbox(MM_API_MBX));
        const api_SsActionReq_t req = ss_test::Packed(code);
        const auto* octets = reinterpret_cast<const u8*>(&req);
        task_bench::Post(SS_MBX, SS_ACTION_REQ, 0, task_bench::Bytes(octets, octets + sizeof req));
        const auto report = task_bench::WaitFor([](const task_bench::Got& g) {
            return g.id == SS_ACTION_CNF || g.id == SS_ACTION_IND || g.id == SS_ERROR_IND;
        }, 30 * kSeconds, 50);
        for (const task_bench::Got& g : task_bench::Take(task_bench::Message(SS_TI_IND))) { out.ti = g.At(0); }
        if (report) {
            out.report = report->id;
            if (report->id == SS_ACTION_CNF) {
                api_SsActionCnf_t cnf{};
                std::memcpy(&cnf, report->body.data(), std::min(sizeof cnf, report->body.size()));
                out.operation = cnf.ss_Operation;
                out.text = ss_test::UnpackedResult(cnf);
            }
        }
        out.idleAfter = task_bench::WaitUntil(cs_live::Idle, 30 * kSeconds, 50);
    }
}

TEST(SsOsmocom, OwnNumberAndImsiAnsweredByTheHlrsUssdRoutes)
{
    for (UssdOutcome& o : g_ussd) { o = {}; }
    cs_live::RunOnTheLiveCell(cs_live::kFirst, cs_live::kCsStack, [] {
        if (cs_live::Attach()) {
            AskTheNetwork("*#100#", g_ussd[0]);
            AskTheNetwork("*#101#", g_ussd[1]);
        }
        cs_live::StopStack();
    });
    const std::string expected[2] = {std::string("Your extension is ") + cs_live::kFirst.msisdn,
                                     "Your IMSI is " + cs_live::ImsiOf(cs_live::kFirst)};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(g_ussd[i].ti, 0) << "SS_TI_IND with TI 0, given back after the first dialogue";
        EXPECT_EQ(g_ussd[i].report, SS_ACTION_CNF);
        EXPECT_EQ(g_ussd[i].operation, ss_ProcessUnstructuredSSRequest);
        EXPECT_EQ(g_ussd[i].text, expected[i]);
        EXPECT_TRUE(g_ussd[i].idleAfter) << "the connection released";
    }
}

}  // namespace
