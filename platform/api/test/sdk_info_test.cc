// The IMEI and SIM family with the real "API Main Task": the blocking IMSI read answered in that
// task, the ICCID the card's start keeps, the IMEI of the factory record.
#include <gtest/gtest.h>

#include "cfw_events.h"
#include "cfw_sim_core.h"
#include "sdk_phone_fixture.h"
#include "sim/models/sim_card.h"

namespace {

using namespace sdk_phone;
using Bytes = std::vector<UINT8>;

using InfoTest = PhoneTest;

std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The framework's answers to the IMSI reads, in order: the digits (nType 0) or an error (0xF0);
// each posted to the "API Main Task" while the read waits, as the framework's event is.
std::vector<UINT8> g_answers;

void AnswerNextRead(void*)
{
    const UINT8 type = g_answers.front();
    g_answers.erase(g_answers.begin());
    CFW_EVENT ev{.nEventId = EV_CFW_SIM_GET_PROVIDER_ID_RSP, .nParam1 = 0x0A, .nParam2 = 0, .nUTI = 0, .nType = type,
                 .nFlag = 0};
    if (type == 0) {
        auto* digits = static_cast<UINT8*>(CSW_Malloc(16));
        std::memcpy(digits, "001010123456789", 16);
        ev.nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(digits));
        ev.nParam2 = 15;
    }
    COS_EVENT cos{.nEventId = ev.nEventId, .nParam1 = ev.nParam1, .nParam2 = ev.nParam2,
                  .nParam3 = static_cast<UINT32>(ev.nType) << 8 | CFW_SIM_0};
    EXPECT_TRUE(COS_SendEvent(g_hCosMmiTask, &cos, COS_WAIT_FOREVER, 0));
}

bool ReadImsi(uint8_t* imsi)
{
    EXPECT_TRUE(OS_StartCallbackTimer(g_hCosMmiTask, 5, AnswerNextRead, nullptr));
    return SIM_GetIMSI(imsi);
}

TEST_F(InfoTest, TheImsiReadReturnsTheDigitsAndFalseForAnErrorAfterASuccess)
{
    static bool first = false, second = true, third = false;
    static uint8_t imsi[3][20];
    static UINT32 leftBlocks = 1;
    static HANDLE freeSemaphoreBefore = 0, freeSemaphoreAfter = 1;
    g_answers = {0, 0xF0, 0};
    Run([] {
        StartSdk();
        std::memset(imsi, 0, sizeof imsi);
        const UINT32 blocks = g_CosMallocNum;   // the SDK's heap: the framework's reads stay unanswered here
        freeSemaphoreBefore = OS_CreateSemaphore(0);
        (void)OS_DeleteSemaphore(freeSemaphoreBefore);
        first = ReadImsi(imsi[0]);
        second = ReadImsi(imsi[1]);
        third = ReadImsi(imsi[2]);
        leftBlocks = g_CosMallocNum - blocks;
        freeSemaphoreAfter = OS_CreateSemaphore(0);
        (void)OS_DeleteSemaphore(freeSemaphoreAfter);
    });
    EXPECT_TRUE(first);
    EXPECT_EQ(Text(imsi[0], 16), std::string("001010123456789") + '\0');
    EXPECT_FALSE(second);
    EXPECT_EQ(imsi[1][0], 0) << "nothing written";
    EXPECT_TRUE(third) << "the exchange was ended: the next read works";
    EXPECT_EQ(leftBlocks, 0u) << "the copies all freed";
    EXPECT_EQ(freeSemaphoreAfter, freeSemaphoreBefore) << "each read's semaphore deleted, the failed one's too";
}

// Called in the "API Main Task" (an SDK callback runs there) the read would wait for an answer
// only that task can deliver: it is refused at once.
TEST_F(InfoTest, TheImsiReadIsRefusedInTheApiMainTask)
{
    static bool inMainTask = true, ran = false;
    Run([] {
        StartSdk();
        ASSERT_TRUE(OS_StartCallbackTimer(g_hCosMmiTask, 1, [](void*) {
            uint8_t imsi[20] = {};
            inMainTask = SIM_GetIMSI(imsi);
            ran = true;
        }, nullptr));
        (void)OS_Sleep(10);
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(inMainTask);
}

// The default test card's EF ICCID holds 19 digits and a filler; a full one gives 20.
TEST_F(InfoTest, TheIccidIsTheCardsDigitsWithoutFiller)
{
    struct {
        Bytes file;
        const char* text;
    } const cases[] = {
        {{0x98, 0x10, 0x32, 0x54, 0x76, 0x98, 0x10, 0x32, 0x54, 0xF6}, "8901234567890123456"},
        {{0x98, 0x94, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x43}, "89490000000000001234"},
    };
    static bool before = true, none = true;
    static std::vector<std::string> read;
    ASSERT_NE(sim::DefaultSimCardJson().find("\"2FE2\": {\"data\": \"98 10 32 54 76 98 10 32 54 F6\""), std::string::npos)
        << "the default test card's ICCID";
    Run([&] {
        StartSdk();
        uint8_t iccid[21] = {};
        before = SIM_GetICCID(iccid);
        for (const auto& c : cases) {
            std::memcpy(nICCID[CFW_SIM_0], c.file.data(), sizeof nICCID[CFW_SIM_0]);   // as the card's start keeps it
            std::memset(iccid, 0, sizeof iccid);
            read.push_back(SIM_GetICCID(iccid) ? reinterpret_cast<char*>(iccid) : "(false)");
        }
        none = SIM_GetICCID(nullptr);
    });
    EXPECT_FALSE(before) << "before the card was read";
    EXPECT_FALSE(none);
    ASSERT_EQ(read.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) { EXPECT_EQ(read[i], cases[i].text); }
}

TEST_F(InfoTest, TheImeiIsFifteenDigits)
{
    static uint8_t imei[20];
    static bool got = false, none = true;
    Run([] {
        std::memset(imei, 0, sizeof imei);
        got = INFO_GetIMEI(imei);
        none = INFO_GetIMEI(nullptr);
    });
    EXPECT_TRUE(got);
    EXPECT_FALSE(none);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(imei)), "490154203237510") << "SIM 0's IMEI in the factory record";
}

}  // namespace
