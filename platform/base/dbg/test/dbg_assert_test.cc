// The assertion entry points stop the system with their message in the fatal assertion's banner.
#include <gtest/gtest.h>

#include "sim_kernel.h"

// dbg_AssertUtil, and __assert reached through a file that does not see the host's <assert.h>.
extern "C" void dbg_AssertUtil(const char* format, ...);
void CallLibraryAssert(const char* text);

namespace {

struct AssertCase { const char* what; void (*fire)(); const char* shown; };
const AssertCase kCases[] = {
    {"formatted by dbg_AssertUtil", [] { dbg_AssertUtil("Illegal resource number %d", 7); }, "#    --> Illegal resource number 7\n"},
    {"__assert's text shown as it is", [] { CallLibraryAssert("100% sure: %s"); }, "#    --> 100% sure: %s\n"},
    {"__assert without a text", [] { CallLibraryAssert(nullptr); }, "#    --> /no string/\n"},
};

TEST(DbgAssert, EachEntryPointStopsTheSystemWithItsMessage)
{
    for (const AssertCase& c : kCases) {
        SCOPED_TRACE(c.what);
        sim::Board board;
        sim::Chip chip(board);
        static void (*fire)();
        fire = c.fire;
        const sim::RunResult r = sx_sim::RunBoot(chip, [] { fire(); });
        EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
        EXPECT_NE(r.message.find("# FATAL assert"), std::string::npos) << r.message;
        EXPECT_NE(r.message.find(c.shown), std::string::npos) << r.message;
    }
}

}  // namespace
