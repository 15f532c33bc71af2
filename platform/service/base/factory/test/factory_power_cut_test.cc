// A power cut at every flash operation of a record's write, within a half and across the switch
// to the other half: the next start finds the old or the new record, never the erased default,
// and the area takes the next write.
#include <gtest/gtest.h>

#include "factory_fixture.h"

namespace {

struct Scenario { const char* what; UINT32 before; };
const Scenario kScenarios[] = {
    {"the third record: within the first half", 2},
    {"the thirteenth record: erases the second half, which holds older records", 12},
};

TEST_F(FactoryTest, APowerCutDuringARecordWriteLeavesTheOldOrTheNewRecord)
{
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.what);
        static UINT32 g_before;
        g_before = s.before;
        EraseOnHost(FACTORY_AREA_OFFSET, FACTORY_AREA_SIZE);
        InRun([] {
            Boot();
            for (UINT32 n = 1; n <= g_before; ++n) { WriteMarker(n); }
        });
        CutAtEveryOperation(FACTORY_AREA_OFFSET, FACTORY_AREA_SIZE, [] {},
            [] {
                Boot();
                WriteMarker(g_before + 1);
            },
            [] {
                Boot();
                const UINT32 found = Marker();
                EXPECT_TRUE(found == g_before || found == g_before + 1) << found;
                WriteMarker(77);
                ASSERT_EQ(FACTORY_Init(), 0);
                EXPECT_EQ(Marker(), 77u) << "the write after the cut is the newest record";
            });
        if (HasFailure()) { return; }
    }
}

}  // namespace
