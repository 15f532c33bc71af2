// A cold power-on on a scripted cell of 001-01 that only broadcasts: the location update the
// fresh card asks for gets no answer (the channel request is never granted) and RR releases. What
// the power-on shell then reports depends on the card: a card of the test network 001-01 is a test
// card, for which the stack takes a not-updated status as registered (test equipment need not
// answer the update); any other card stays unregistered until an accept arrives. A module that
// camps before the card's start has ended is in limited service, which the shell reports as
// "emergency calls possible" (5): no registration, left out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "home_cell.h"
#include "host_commands.h"
#include "system_boot.h"

namespace {

constexpr double kSeconds = 28;   // the release after the unanswered channel requests comes at about 25 s

// The card of subscriber 1004 with its IMSI's MNC changed to 02 (IMSI 001 02 ...): not a test card.
sim::SimCardDescription VisitorCard()
{
    sim::SimCardDescription card = system_test::Subscriber1004Card(false);
    for (sim::SimFile& file : card.files) {
        if (file.fid == 0x6F07 && file.data.size() >= 4) { file.data[3] = 0x20; }
    }
    return card;
}

system_test::ReaderRun ColdStart(const sim::SimCardDescription& card)
{
    // MM's and RR's lines: the update's outcome as MM tells RR.
    const std::vector<std::vector<std::uint8_t>> levels {trace::SetTraceLevel(3, 0xFFFF), trace::SetTraceLevel(5, 0xFFFF)};
    return system_test::BootBesideHomeCell(card, kSeconds, levels);
}

std::vector<std::string> RegistrationReports(const system_test::ReaderRun& run)
{
    std::vector<std::string> reports;
    for (const std::string& line : run.lines) {
        const size_t at = line.find("reports class 64, ");
        if (at != std::string::npos && line.find("reports class 64, 5/") == std::string::npos) { reports.push_back(line.substr(at)); }
    }
    return reports;
}

TEST(UnansweredRegistration, ATestCardIsReportedRegisteredAndAnyOtherCardIsNot)
{
    struct Row {
        const char* what;
        sim::SimCardDescription card;
        std::vector<std::string> reports;
    };
    const Row rows[] = {
        {"test card of 001-01", system_test::Subscriber1004Card(false), {"reports class 64, 2/0"}},
        {"card of 001-02", VisitorCard(), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(system_test::FreshFlash());
        const system_test::ReaderRun run = ColdStart(r.card);
        // The update was asked for and failed: MM gave up the connection with the card not updated.
        EXPECT_TRUE(run.Has("--> <RR_CONNECT_REQ>"));
        EXPECT_TRUE(run.Has("mmc_0_Fsm WRRCX -> IDLE on RR_RELEASE_IND"));
        EXPECT_FALSE(run.Has("LU_ACC"));
        EXPECT_EQ(RegistrationReports(run), r.reports);
    }
}

}  // namespace
