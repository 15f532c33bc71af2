// The network family over the framework with the stack scripted below it: the application's
// calls reach the framework, and the framework's answers come back through the "API Main Task"
// as SDK events and status callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cfw_emod.h"
#include "cfw_gprs.h"
#include "nw_script.h"
#include "sdk_core.h"
#include "sdk_network_app.h"
#include "sdk_network_internal.h"
#include "sm_api.h"
#include "sm_itf.h"

namespace {

using namespace net_test;
using cfw_test::Api;
using cfw_test::FromStack;
using cfw_test::Sent;
using NetworkFamilyTest = nw_test::NwTest;

// Session management's messages at the stack's boundary.
constexpr UINT32 kPdpActivateReq = 0x000A0400u;
constexpr UINT32 kPdpActivateCnf = 0x000A0480u;
constexpr UINT32 kPdpSmIndexInd = 0x000A0481u;
constexpr UINT32 kPdpDeactivateReq = 0x000A0403u;
constexpr UINT32 kPdpDeactivateCnf = 0x000A0488u;
// The index the scripted stack assigns to the context. The index indication, the activation's
// confirmation and the deactivation's confirmation must all carry the same one.
constexpr UINT8 kSmIndex = 8;

// Each call gives a record with the same contents, which is what lets the tests ask for the same
// context twice. The password stays empty, as the record starts zeroed.
Network_PDP_Context_t Internet()
{
    Network_PDP_Context_t c{};
    std::strcpy(c.apn, "internet");
    std::strcpy(c.userName, "web");
    return c;
}

// The network accepts the next activation with the address 10.45.0.2, and a deactivation.
void AcceptActivation()
{
    api_PdpCtxActivateCnf_t cnf{};
    cnf.SmIndex = kSmIndex;
    // Two bytes of address type and four of IPv4 address, as laid out below.
    cnf.PDPAddLen = 6;
    const UINT8 address[6] = {0x01, 0x21, 10, 45, 0, 2};   // IETF, IPv4
    std::memcpy(cnf.PDPAddress, address, sizeof address);
    cnf.QoSLen = 3;
    cnf.QoS[0] = 0x23;
    cnf.QoS[1] = 0x62;
    cnf.QoS[2] = 0x1F;
    // The activation is answered once, with the index ahead of the confirmation, so a test that
    // activates twice must call this function again in between. The deactivation's answer is set
    // with On and is not limited to one use.
    Api().Once(kPdpActivateReq, {{kPdpSmIndexInd, cfw_test::BodyOf(api_PdpCtxSmIndexInd_t{kSmIndex, 5})},
                                 {kPdpActivateCnf, cfw_test::BodyOf(cnf)}});
    Api().On(kPdpDeactivateReq, {{kPdpDeactivateCnf, {kSmIndex}}});
}

// Reads context 1 back from the framework, past the SDK, so a test sees what is really configured.
std::string StoredApn()
{
    // The framework fills the caller's buffers, so each has the largest size its field can take.
    UINT8 apn[CFW_GPRS_APN_MAX] = {}, user[CFW_GPRS_USER_MAX] = {}, pwd[CFW_GPRS_PASSWORD_MAX] = {};
    UINT8 addr[CFW_GPRS_PDP_ADDR_MAX] = {};
    CFW_GPRS_PDPCONT_INFO info{};
    info.pApnUser = user;
    info.pApnPwd = pwd;
    info.pApn = apn;
    info.pPdpAddr = addr;
    EXPECT_EQ(CFW_GprsGetPdpCxt(1, &info, CFW_SIM_0), 0u);
    // The length comes from the framework's size field, as the stored name need not end in a zero.
    return std::string(reinterpret_cast<char*>(apn), info.nApnSize);
}

TEST_F(NetworkFamilyTest, RegistrationAndAttachReachTheApplicationThroughTheApiMainTask)
{
    Run([] {
        nw_test::StartNetwork();
        StartApplication();
        // The stack's report has to pass through the framework and the API task before the
        // application hears of it, so this covers the whole path.
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, nw_test::Cs(1, 0x0102));
        Network_Status_Info_t info{};
        ASSERT_TRUE(Network_GetStatusInfo(&info));
        EXPECT_EQ(info.status, 1);
        // Bytes 3 and 4 of the area code hold the 0x0102 reported above, high byte first.
        EXPECT_EQ((std::vector<UINT8>{info.areaCode[3], info.areaCode[4], info.cellId[0], info.cellId[1]}),
                  (std::vector<UINT8>{0x01, 0x02, 0, 7}));

        ASSERT_TRUE(Network_StartAttach());
        EXPECT_EQ(Sent(API_NW_PSATTACH_REQ).size(), 1u);
        // The request alone does not attach: the state changes when the stack reports the packet
        // side registered.
        FromStack(API_NW_PSREGSTATUS_IND, CFW_SIM_0, nw_test::Ps(1));
        uint8_t attached = 0;
        ASSERT_TRUE(Network_GetAttachStatus(&attached));
        EXPECT_EQ(attached, 1);
        EXPECT_TRUE(Network_StartAttach()) << "attached already";
        EXPECT_EQ(Sent(API_NW_PSATTACH_REQ).size(), 1u) << "no second request";
    });
    // One attached event only: the second Network_StartAttach succeeds without a request and
    // without another event.
    EXPECT_EQ(Ids(), (std::vector<API_Event_ID_t>{API_EVENT_ID_NETWORK_REGISTERED_HOME, API_EVENT_ID_NETWORK_ATTACHED}));
    EXPECT_EQ(Statuses(), (std::vector<Network_Status_t>{NETWORK_STATUS_REGISTERED, NETWORK_STATUS_ATTACHED}));
}

TEST_F(NetworkFamilyTest, FlightModeIsSetAndReadBack)
{
    Run([] {
        nw_test::Register();
        StartApplication();
        // Switching the radio off waits for the stack's confirmation, which this script supplies.
        Api().On(API_STOP_REQ, {{API_STOP_CNF}});
        // Starts as the opposite of the expected answer, so the check fails if the getter leaves
        // it untouched.
        bool flight = true;
        ASSERT_TRUE(Network_GetFlightMode(&flight));
        EXPECT_FALSE(flight);
        ASSERT_TRUE(Network_SetFlightMode(true));
        ASSERT_TRUE(Network_GetFlightMode(&flight));
        EXPECT_TRUE(flight);
        ASSERT_TRUE(Network_SetFlightMode(false));
        ASSERT_TRUE(Network_GetFlightMode(&flight));
        EXPECT_FALSE(flight);
    });
}

// The same record twice configures the framework once: a definition changed behind the SDK's
// back stays, and the active context is not asked for again.
TEST_F(NetworkFamilyTest, TheContextIsConfiguredOnceAndAnActiveContextIsNotActivatedAgain)
{
    Run([] {
        nw_test::Register();
        // An activation needs the packet side registered, so the report comes before the
        // application asks.
        FromStack(API_NW_PSREGSTATUS_IND, CFW_SIM_0, nw_test::Ps(1));
        StartApplication();
        EXPECT_EQ(Network_GetPdpContextId(), 0);
        Network_PDP_Context_t empty{};
        // A record without an APN is refused and leaves the context id alone. It is tried before
        // the activation's answer is scripted.
        EXPECT_FALSE(Network_StartActive(empty));
        AcceptActivation();
        ASSERT_TRUE(Network_StartActive(Internet()));
        EXPECT_EQ(Network_GetPdpContextId(), 1);
        EXPECT_EQ(StoredApn(), "internet");
        EXPECT_EQ(Sent(kPdpActivateReq).size(), 1u);

        // Another APN is written straight into the framework's context 1. If the SDK configured it
        // again on the next call, "internet" would come back and the check below would fail.
        UINT8 other[] = {'o', 't', 'h', 'e', 'r'};
        CFW_GPRS_PDPCONT_INFO changed{};
        changed.nPdpType = 1;
        changed.nApnSize = sizeof other;
        changed.pApn = other;
        ASSERT_EQ(CFW_GprsSetPdpCxt(1, &changed, CFW_SIM_0), 0u);
        EXPECT_TRUE(Network_StartActive(Internet()));
        EXPECT_EQ(StoredApn(), "other") << "not configured again";
        EXPECT_EQ(Sent(kPdpActivateReq).size(), 1u) << "active already";

        // Ids 0 and 8 are out of range and refused. Id 2 is in range but inactive, which counts as
        // success without a request; only id 1 makes the stack see one.
        EXPECT_FALSE(Network_StartDeactive(0));
        EXPECT_FALSE(Network_StartDeactive(8));
        EXPECT_TRUE(Network_StartDeactive(2)) << "not active: nothing to do";
        EXPECT_TRUE(Sent(kPdpDeactivateReq).empty());
        EXPECT_TRUE(Network_StartDeactive(1));
        EXPECT_EQ(Sent(kPdpDeactivateReq).size(), 1u);
    });
    // Two successful calls to Network_StartActive give one activated event, since the second finds
    // the context active and starts nothing.
    EXPECT_EQ(Ids(), (std::vector<API_Event_ID_t>{API_EVENT_ID_NETWORK_ACTIVATED, API_EVENT_ID_NETWORK_DEACTIVED}));
    EXPECT_EQ(Statuses(), (std::vector<Network_Status_t>{NETWORK_STATUS_ACTIVATED, NETWORK_STATUS_DEACTIVED}));
}

// The application's own deactivation drops the framework's definition: the same record asked
// for again is configured again, and the context asked for on its APN, not the framework's default.
TEST_F(NetworkFamilyTest, TheSameRecordAfterTheApplicationsDeactivationActivatesItsApnAgain)
{
    Run([] {
        nw_test::Register();
        FromStack(API_NW_PSREGSTATUS_IND, CFW_SIM_0, nw_test::Ps(1));
        StartApplication();
        AcceptActivation();
        ASSERT_TRUE(Network_StartActive(Internet()));
        ASSERT_TRUE(Network_StartDeactive(1));
        // Set to 1 so that the 0 below must have been written by the call.
        uint8_t active = 1;
        ASSERT_TRUE(Network_GetActiveStatus(&active));
        ASSERT_EQ(active, 0);
        // The first activation used up its scripted answer, so the second needs its own.
        AcceptActivation();
        ASSERT_TRUE(Network_StartActive(Internet()));
        const auto requests = Sent(kPdpActivateReq);
        ASSERT_EQ(requests.size(), 2u);
        api_PdpCtxActivateReq_t again{};
        // Copies no more than the shorter of the message and the structure; fields beyond a short
        // message stay zero.
        std::memcpy(&again, requests[1].body.data(), std::min(sizeof again, requests[1].body.size()));
        // An APN goes out as labels with a length in front: 8, then the eight letters, nine bytes
        // in all. The escape ends at the "i" because that is no hex digit; a name starting with a
        // to f would be drawn into it and need a split literal.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.AccessPointName), again.APNLen), std::string("\x08internet"));
        EXPECT_EQ(StoredApn(), "internet");
    });
    EXPECT_EQ(Ids(), (std::vector<API_Event_ID_t>{API_EVENT_ID_NETWORK_ACTIVATED, API_EVENT_ID_NETWORK_DEACTIVED,
                                                  API_EVENT_ID_NETWORK_ACTIVATED}));
}

// "10.45.0.2" takes ten bytes with its terminator: a smaller buffer gets no address.
TEST_F(NetworkFamilyTest, TheAddressIsGivenOnlyWhenItsTextFits)
{
    Run([] {
        nw_test::Register();
        FromStack(API_NW_PSREGSTATUS_IND, CFW_SIM_0, nw_test::Ps(1));
        StartApplication();
        char ip[16] = {};
        EXPECT_FALSE(Network_GetIp(ip, sizeof ip)) << "no context yet";
        AcceptActivation();
        ASSERT_TRUE(Network_StartActive(Internet()));
        EXPECT_FALSE(Network_GetIp(nullptr, 16));
        // Nine bytes would hold the characters but not the terminator. The next call, with exactly
        // ten, is the smallest that succeeds.
        EXPECT_FALSE(Network_GetIp(ip, 9));
        ASSERT_TRUE(Network_GetIp(ip, 10));
        EXPECT_STREQ(ip, "10.45.0.2");
        EXPECT_TRUE(Network_StartDeactive(1));
    });
}

// Sends a message structure as the stack would, as its raw bytes on SIM 0.
template <typename T>
void Indicate(UINT32 id, const T& body)
{
    FromStack(id, CFW_SIM_0, cfw_test::BodyOf(body));
}

TEST_F(NetworkFamilyTest, ACellQueryGathersTheServingCellAndItsNeighboursAndEndsTheTest)
{
    Run([] {
        cfw_test::PowerOn();
        StartApplication();
        ASSERT_TRUE(Network_GetCellInfoRequst());
        // The first query is still waiting for its reports, so a second is refused until the
        // result has been sent.
        EXPECT_FALSE(Network_GetCellInfoRequst()) << "one query at a time";
        api_AdjCellInfoInd_t adj{};
        adj.AdjCellNb = 3;
        for (UINT8 i = 0; i < 3; ++i) {
            // The channels are 20, 21 and 22, and the middle one gets no cell id. With the serving
            // cell this leaves three records, the count the event must carry.
            adj.AdjCellElem[i].Arfcn = static_cast<UINT16>(20 + i);
            adj.AdjCellElem[i].Rla = 90;
            const UINT8 lai[5] = {0x00, 0xF1, 0x10, 0x00, 0x05};
            std::memcpy(adj.AdjCellElem[i].Lai, lai, 5);
            adj.AdjCellElem[i].CellId[1] = i == 1 ? 0 : static_cast<UINT8>(0x10 + i);   // one without an id
        }
        // The neighbours are reported before the serving cell, yet the serving cell must be the
        // first record of the result.
        Indicate(API_ADJCELL_INFO_IND, adj);
        api_CurCellInfoInd_t s{};
        s.Arfcn = 871;
        const UINT8 lai[5] = {0x62, 0xF2, 0x10, 0x12, 0x34};
        std::memcpy(s.Lai, lai, 5);
        s.CellId[0] = 0x0A;
        s.CellId[1] = 0x0B;
        s.Bsic = 0x3F;
        s.Rla = 70;
        s.RxQualSub = 2;
        Indicate(API_CURCELL_INFO_IND, s);
        EXPECT_EQ(CFW_GetAoCount(CFW_EMOD_SRV_ID, CFW_SIM_0), 0) << "the test ended";
        EXPECT_TRUE(Network_GetCellInfoRequst()) << "and a new query may start";
    });
    // Must hold before the records are read: it proves that one result came and that it has the
    // three entries indexed below.
    ASSERT_EQ(Events(), (std::vector<Heard>{{API_EVENT_ID_NETWORK_CELL_INFO, 3, 0}}));
    const std::vector<Network_Location_t>& cells = Cells().at(0);
    EXPECT_EQ((std::vector<int>{cells[0].sMcc[0], cells[0].sMcc[1], cells[0].sMcc[2], cells[0].sMnc[0], cells[0].sMnc[1],
                                cells[0].sMnc[2], cells[0].sLac, cells[0].sCellID, cells[0].iBsic, cells[0].iRxLev,
                                cells[0].iRxLevSub, cells[0].nArfcn}),
              (std::vector<int>{2, 6, 2, 0, 1, 0x0F, 0x1234, 0x0A0B, 0x3F, -69, 2, 871}))
        << "MNC 01: the third digit is the filler 0x0F, as the operator call gives it";
    EXPECT_EQ(FreesRefused(), 0) << "the records are the application's block, freed with OS_Free";
    // Channel 22 follows channel 20 directly, as the neighbour without an id takes no place. Their
    // level of 90 becomes -89 dBm.
    EXPECT_EQ((std::vector<int>{cells[1].nArfcn, cells[1].sCellID, cells[1].iRxLev, cells[2].nArfcn, cells[2].sCellID}),
              (std::vector<int>{20, 0x10, -89, 22, 0x12}));
}

// A restart with a query running (the framework's test went with it) leaves the application of
// the next start free to ask.
TEST_F(NetworkFamilyTest, ACellQueryCutShortByARestartDoesNotRefuseTheNextStartsQuery)
{
    // Each Run is one start of the system. The first ends with its query unanswered, so the second
    // succeeds only if the mark of a running query does not outlive the restart.
    for (int start = 0; start < 2; ++start) {
        Run([] {
            cfw_test::PowerOn();
            StartApplication();
            EXPECT_TRUE(Network_GetCellInfoRequst());
        });
    }
}

// The framework's answer with an error type ends its test and lets the application ask again.
TEST_F(NetworkFamilyTest, ACellQueryAnsweredWithAnErrorCanBeAskedAgain)
{
    Run([] {
        cfw_test::PowerOn();
        StartApplication();
        // Both types are errors, not only 0xF0, and param 1 is then a code that must not be read
        // as a record's address. The query at the top of the second turn also shows that the first
        // error released the SDK.
        for (UINT8 type : {0xF0, 0x01}) {
            ASSERT_TRUE(Network_GetCellInfoRequst());
            CFW_EVENT ev = Event(EV_CFW_TSM_INFO_IND, 0x10080065u, 0, type);
            Network_AsyncEventProcess(&ev);
            EXPECT_EQ(CFW_GetAoCount(CFW_EMOD_SRV_ID, CFW_SIM_0), 0) << int{type};
        }
        EXPECT_TRUE(Network_GetCellInfoRequst());
    });
    // A failed query is silent: the application gets neither an empty list nor an error event.
    EXPECT_TRUE(Events().empty());
}

}  // namespace
