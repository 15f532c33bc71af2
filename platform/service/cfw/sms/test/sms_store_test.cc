// The module-store layer on the SMS record store: each SIM within its own 50 numbers, appends to
// full, lists, counts and deletes by status.
#include <gtest/gtest.h>

#include <vector>

#include "cfw_cfg.h"
#include "cfw_events.h"
#include "cfw_fixture.h"
#include "cfw_sms_store.h"
#include "sms_dm.h"
#include "sms_params.h"
#include "sms_store_fixture.h"

namespace {

// Exercises the store calls directly: each takes a CFW_EV and the outcome is read from it when the
// call returns. SIM 0 owns numbers 1 to 50 and SIM 1 owns 51 to 100; number 0 means append for a
// write and select by status for a delete. Every test does its store work inside InStore. Lists
// and reads take the address of the output buffer in nParam1.
class SmsStore : public sms_test::ModuleStoreTest {};

// A record of the framework status with a marker octet.
std::vector<UINT8> Message(UINT8 status, UINT8 marker)
{
    std::vector<UINT8> r(SMS_RECORD_SIZE, 0);
    r[0] = status;
    r[1] = marker;
    return r;
}

CFW_EV Write(CFW_SIM_ID sim, UINT16 number, UINT8 status, UINT8 marker)
{
    auto r = Message(status, marker);
    CFW_EV ev{};
    // The return value is 0 for a refused write as well; callers have to look at nType and nParam1
    // of the event.
    EXPECT_EQ(CFW_MeWriteMessage(sim, number, r.data(), static_cast<UINT8>(r.size()), 1234, 0, &ev), 0u);
    EXPECT_EQ(ev.nEventId, EV_CFW_SMS_WRITE_MESSAGE_RSP);
    return ev;
}

}  // namespace

TEST_F(SmsStore, TheFiftiethAppendReportsFullAndTheFiftyFirstIsRefused)
{
    InStore([] {
        for (UINT16 i = 1; i <= 50; ++i) {
            const CFW_EV ev = Write(CFW_SIM_1, 0, 1, static_cast<UINT8>(i));
            ASSERT_EQ(ev.nType, 0);
            // SIM 1's numbers follow SIM 0's, so its appends run from 51 to 100, and nParam2 turns
            // 1 on the write that takes the last one.
            EXPECT_EQ(ev.nParam1, 50u + i);
            EXPECT_EQ(ev.nParam2, i == 50 ? 1u : 0u);
        }
        const CFW_EV full = Write(CFW_SIM_1, 0, 1, 51);
        EXPECT_EQ(full.nType, 0xF0);
        EXPECT_EQ(full.nParam1, SMS_ERR_STORE_FULL);
        EXPECT_EQ(SMS_HaveFreeSlotEX(CFW_SIM_1), -1);
        EXPECT_EQ(SMS_HaveFreeSlotEX(CFW_SIM_0), 0);
    });
}

TEST_F(SmsStore, ASimNeverReachesTheOtherSimsNumbers)
{
    InStore([] {
        ASSERT_EQ(Write(CFW_SIM_0, 0, 1, 0xA0).nParam1, 1u);
        ASSERT_EQ(Write(CFW_SIM_1, 0, 2, 0xB0).nParam1, 51u);
        struct Case {
            CFW_SIM_ID sim;
            UINT16 number;
        };
        // In turn: a number of SIM 0, a number of SIM 1, one past both ranges, and the largest
        // 16-bit value.
        for (const Case c : {Case{CFW_SIM_1, 1}, Case{CFW_SIM_0, 51}, Case{CFW_SIM_1, 101}, Case{CFW_SIM_0, 0xFFFF}}) {
            SCOPED_TRACE(c.number);
            EXPECT_EQ(Write(c.sim, c.number, 4, 0).nParam1, SMS_ERR_INVALID_INDEX);
            CFW_EV del{};
            CFW_MeDeleteMessage(c.sim, c.number, 0, &del);
            EXPECT_EQ(del.nType, 0xF0);
            EXPECT_EQ(del.nParam1, SMS_ERR_INVALID_INDEX);
        }
        // A list of SIM 1 from number 1 starts at 51: SIM 0's message is not among it.
        std::vector<UINT8> out(3 * SMS_ME_RECORD_SIZE);
        CFW_EV list{};
        list.nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(out.data()));
        CFW_MeListMessage(CFW_SIM_1, 0x7F, 3, 1, &list);
        // One message found of three asked for, so the end flag is set beside the count.
        EXPECT_EQ(list.nParam2, 1u | SMS_LIST_END);
        EXPECT_EQ(out[0], 0x01);   // read, in the SIM's coding
        EXPECT_EQ(out[1], 0xB0);
        // Both messages are still there.
        std::vector<UINT8> one(SMS_ME_RECORD_SIZE);
        CFW_EV read{};
        read.nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(one.data()));
        CFW_MeReadMessage(1, 1, &read);
        EXPECT_EQ(read.nType, 0);
        EXPECT_EQ(one[0], 0x03);
        EXPECT_EQ(one[1], 0xA0);
    });
}

TEST_F(SmsStore, CountsListsAndDeletesByStatus)
{
    InStore([] {
        const UINT8 statuses[] = {1, 2, 2, 4, 8, 2};
        UINT8 marker = 0;
        for (UINT8 s : statuses) { Write(CFW_SIM_0, 0, s, ++marker); }
        CFW_EV count{};
        // A count of 0 only counts the matches and needs no buffer: numbers 2, 3 and 6 make 3.
        CFW_MeListMessage(CFW_SIM_0, 2, 0, 1, &count);
        EXPECT_EQ(count.nParam2, 3u);
        // Two read messages from number 3 on: numbers 3 and 6, the walk stopping at 6.
        std::vector<UINT8> out(2 * SMS_ME_RECORD_SIZE);
        CFW_EV list{};
        list.nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(out.data()));
        CFW_MeListMessage(CFW_SIM_0, 2, 2, 3, &list);
        // With the two asked for found, nParam2 is the number the walk stopped at, without the end
        // flag.
        EXPECT_EQ(list.nParam2, 6u);
        EXPECT_EQ(out[1], 3);
        EXPECT_EQ(out[SMS_ME_RECORD_SIZE + 1], 6);
        CFW_EV tooMany{};
        // 51 is one more than a SIM has numbers.
        CFW_MeListMessage(CFW_SIM_0, 2, 51, 1, &tooMany);
        EXPECT_EQ(tooMany.nParam1, SMS_ERR_LIST_COUNT);

        CFW_EV del{};
        CFW_MeDeleteMessage(CFW_SIM_0, 0, 0x7F, &del);
        EXPECT_EQ(del.nType, 0);
        // Starts at 9 so that the 0 expected has to come from the call.
        UINT16 used = 9, total = 0;
        SMS_GetStorageInfoEX(&used, &total, CFW_SIM_0, 0xFF);
        EXPECT_EQ(used, 0);
        EXPECT_EQ(total, 50);
    });
    for (auto [user, sim] : {std::pair{0, 0x00}, {1, 0x03}, {64, 0x1D}, {128, 0xA0}}) {
        EXPECT_EQ(SMS_SFUser2SimEX(static_cast<UINT8>(user)), sim);
        EXPECT_EQ(SMS_SFSim2UserEX(static_cast<UINT8>(sim)), user);
    }
    // 3 is not a single status but 1 and 2 together, and 255 is the answer for a value without a
    // counterpart.
    EXPECT_EQ(SMS_SFUser2SimEX(3), 255);
    EXPECT_EQ(SMS_SFSim2UserEX(0x02), 255);
}
