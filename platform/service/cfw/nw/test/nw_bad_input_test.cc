// The stack's network messages with bodies of any length and content: the framework neither
// stops nor reads past a body (the sanitizers watch), and still follows a sound report after.
#include <random>

#include "cfw_events.h"
#include "nw_script.h"

namespace {

using namespace cfw_test;
using namespace nw_test;
using NwBadInputTest = NwTest;

constexpr UINT32 kIds[] = {
    API_NW_CSREGSTATUS_IND, API_NW_PSREGSTATUS_IND, API_NW_LIST_IND,  API_NW_LISTABORT_IND, API_QUAL_REPORT_CNF,
    API_NWKINFO_IND,        API_NW_STORELIST_IND,   API_NW_SEL_ABORT_IND, API_STOP_CNF,      API_SYS_CTR_IND,
};

TEST_F(NwBadInputTest, SeededMessagesOfAnyLengthNeverStopTheFrameworkOrReadOutside)
{
    Run([] {
        Register();
        // The fixed seed gives the same sequence in every run, so a failure can be repeated.
        // Bodies are 0 to 299 octets long and go to either SIM.
        std::mt19937 random(54);
        for (int i = 0; i < 400; ++i) {
            // Mixes operator list requests, with UTIs 40 to 47, into the random messages.
            if (i % 50 == 0) { (void)CFW_NwGetAvailableOperators(static_cast<UINT16>(40 + i / 50), CFW_SIM_0); }
            const UINT32 id = kIds[random() % std::size(kIds)];
            Bytes body(random() % 300);
            for (UINT8& b : body) { b = static_cast<UINT8>(random()); }
            FromStack(id, static_cast<CFW_SIM_ID>(random() % 2), body);
        }
        Api().On(API_STOP_REQ, {{API_STOP_CNF}});
        ASSERT_EQ(CFW_NwDeRegister(60, FALSE, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_EQ(CFW_NwSetRegistration(nullptr, 0, 61, CFW_SIM_0), ERR_SUCCESS);
        // Two reports are needed: after the restart CompleteRequests passes over the first, with
        // nCsStatusIndCount at 0, and completes the request at the second.
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1));
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1));
        CFW_NW_STATUS_INFO s{};
        ASSERT_EQ(CFW_NwGetStatus(&s, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(s.nStatus, 1);
    });
    // The last event is checked, as the set-up or random reports may have brought earlier ones.
    ASSERT_FALSE(AppEvents(EV_CFW_NW_SET_REGISTRATION_RSP).empty());
    EXPECT_EQ(AppEvents(EV_CFW_NW_SET_REGISTRATION_RSP).back().uti, 61);
}

}  // namespace
