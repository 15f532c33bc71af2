// Contexts: stored definitions and QoS, CIDs, and the procedure of a context through its
// activation, result, modification and end, against session management's answers at the "API"
// boundary, with the TCP/IP glue of the image seeing every result first.
#include <cstring>
#include <string>

#include "gprs_internal.h"
#include "gprs_netif.h"
#include "gprs_test_support.h"

namespace {

using namespace cfw_test;
using namespace gprs_test;
using GprsContextTest = CfwTest;

// Input for CFW_GprsSetPdpCxt. The pointers in info lead into this object's own strings and bytes,
// so it must outlive the call that reads them, and a copy's info would still point into the object
// it was copied from.
struct Definition {
    std::string apn, user, password;
    Bytes address;
    UINT8 hComp = 0;
    CFW_GPRS_PDPCONT_INFO info{};
    explicit Definition(std::string a, std::string u = "", std::string p = "", Bytes addr = {}, UINT8 h = 0)
        : apn(std::move(a)), user(std::move(u)), password(std::move(p)), address(std::move(addr)), hComp(h)
    {
        // The members are already moved into place here, so the pointers taken below are to their
        // final storage. Taking them from the constructor's parameters would leave them dangling.
        info.nHComp = hComp;
        info.nApnSize = static_cast<UINT8>(apn.size());
        info.pApn = reinterpret_cast<UINT8*>(apn.data());
        info.nApnUserSize = static_cast<UINT8>(user.size());
        info.pApnUser = reinterpret_cast<UINT8*>(user.data());
        info.nApnPwdSize = static_cast<UINT8>(password.size());
        info.pApnPwd = reinterpret_cast<UINT8*>(password.data());
        // The size narrows to UINT8. The lengths tried below, up to 101, pass through unchanged,
        // while 256 would wrap to 0 and read as an empty field.
        info.nPdpAddrSize = static_cast<UINT8>(address.size());
        info.pPdpAddr = address.data();
    }
};

// Output for CFW_GprsGetPdpCxt, which writes through the pointers in info. The arrays are as long
// as the longest field a definition may hold: 100, 20, 20 and 18 octets.
struct ReadBack {
    UINT8 apn[100]{}, user[20]{}, password[20]{}, address[18]{};
    CFW_GPRS_PDPCONT_INFO info{};
    // The initializer goes by position: seven zeros, then the buffers in the order user, password,
    // APN, address. Swapping two of them would still compile and read back the wrong field.
    ReadBack() { info = CFW_GPRS_PDPCONT_INFO{0, 0, 0, 0, 0, 0, 0, user, password, apn, address}; }
    // The length comes from nApnSize because an APN of 100 octets fills the array and leaves no
    // terminator.
    std::string Apn() const { return std::string(reinterpret_cast<const char*>(apn), info.nApnSize); }
};

TEST_F(GprsContextTest, DefinitionsAreReplacedWholeAndTooLongFieldsStoreNothing)
{
    Run([] {
        StartPacketService();
        Definition first("old.apn", "u", "p", {1, 2, 3, 4}, 1);
        ASSERT_EQ(CFW_GprsSetPdpCxt(2, &first.info, CFW_SIM_1), ERR_SUCCESS);
        // Shorter than the first definition or empty in user, password and address, so that
        // anything left over from the first would show in the read-back.
        Definition second("internet", "", "", {}, 4);
        ASSERT_EQ(CFW_GprsSetPdpCxt(2, &second.info, CFW_SIM_1), ERR_SUCCESS);
        ReadBack r;
        ASSERT_EQ(CFW_GprsGetPdpCxt(2, &r.info, CFW_SIM_1), ERR_SUCCESS);
        EXPECT_EQ(r.Apn(), "internet");
        EXPECT_EQ(r.info.nHComp, 4);
        EXPECT_EQ(r.info.nApnUserSize, 0);
        EXPECT_EQ(r.info.nPdpAddrSize, 0);
        // All 18 octets are compared, not just nPdpAddrSize of them: the earlier 1, 2, 3, 4 must
        // not come back behind a size of 0.
        EXPECT_EQ(Bytes(r.address, r.address + 18), Bytes(18, 0));

        // One octet more than the 18 an address may have. CID 3 of SIM 0 has no definition yet, so
        // the read that follows shows whether a refused call stored part of one.
        Definition nineteen("x", "", "", Bytes(19, 7));
        EXPECT_EQ(CFW_GprsSetPdpCxt(3, &nineteen.info, CFW_SIM_0), ERR_CFW_INVALID_COMMAND);
        EXPECT_EQ(CFW_GprsGetPdpCxt(3, &r.info, CFW_SIM_0), CFW_GPRS_NO_DEFINITION);
        Definition longApn(std::string(101, 'a'));
        EXPECT_EQ(CFW_GprsSetPdpCxt(3, &longApn.info, CFW_SIM_0), ERR_CFW_INVALID_COMMAND);
        // The user name is one past its 20 octets, while the APN and password would be accepted
        // alone: one overlong field refuses the whole definition.
        Definition longUser("a", std::string(21, 'u'), "p");
        EXPECT_EQ(CFW_GprsSetPdpCxt(3, &longUser.info, CFW_SIM_0), ERR_CFW_INVALID_COMMAND);

        // Bad arguments, each checked before anything is stored.
        Definition ok("a");
        // CIDs run from 1 to 7, so 0 and 8 are the nearest values outside, and 2 is the first SIM
        // index past CFW_SIM_1.
        EXPECT_EQ(CFW_GprsSetPdpCxt(0, &ok.info, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_GprsSetPdpCxt(8, &ok.info, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_GprsSetPdpCxt(1, nullptr, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_GprsSetPdpCxt(1, &ok.info, 2), ERR_CFW_INVALID_PARAMETER);
        // Each record has one of its first three numbers out of range, 2, 4 and 5 in turn, and
        // zeros elsewhere, so each refusal can only come from that number.
        for (auto bad : {CFW_GPRS_PDPCONT_INFO{2, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr},
                         CFW_GPRS_PDPCONT_INFO{0, 4, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr},
                         CFW_GPRS_PDPCONT_INFO{0, 0, 5, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr}}) {
            EXPECT_EQ(CFW_GprsSetPdpCxt(1, &bad, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        }
        // CID 1 was the target of several refused calls and still has nothing to remove. The
        // definition of CID 2 on SIM 1 is untouched by all the refusals and goes normally.
        EXPECT_EQ(CFW_GprsRemovePdpCxt(1, CFW_SIM_0), CFW_GPRS_NO_DEFINITION);
        EXPECT_EQ(CFW_GprsRemovePdpCxt(2, CFW_SIM_1), ERR_SUCCESS);
    });
}

TEST_F(GprsContextTest, QosOutsideItsClassesIsRefused)
{
    Run([] {
        StartPacketService();
        // The highest value accepted in each class, all in one record. Each record in the loop
        // below goes one past a single limit: 8, 8, 8, 16 or 32.
        CFW_GPRS_QOS q{.nPrecedence = 7, .nDelay = 7, .nReliability = 7, .nPeak = 15, .nMean = 31};
        EXPECT_EQ(CFW_GprsSetReqQos(1, &q, CFW_SIM_0), ERR_SUCCESS);
        for (auto bad : {CFW_GPRS_QOS{8, 0, 0, 0, 0}, CFW_GPRS_QOS{0, 8, 0, 0, 0}, CFW_GPRS_QOS{0, 0, 8, 0, 0},
                         CFW_GPRS_QOS{0, 0, 0, 16, 0}, CFW_GPRS_QOS{0, 0, 0, 0, 32}}) {
            EXPECT_EQ(CFW_GprsSetReqQos(1, &bad, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        }
        CFW_GPRS_QOS back{};
        EXPECT_EQ(CFW_GprsGetReqQos(1, &back, CFW_SIM_0), ERR_SUCCESS);
        // The first four refused records carry a mean of 0 and the last one 32, so reading 31
        // shows that none of them replaced the stored QoS.
        EXPECT_EQ(back.nMean, 31);
    });
}

TEST_F(GprsContextTest, CidsAreHandedOutLowestFirstAndOnlyFromTheirOwnSim)
{
    Run([] {
        StartPacketService();
        // CIDs 1, 2 and 4 leave 3 as the lowest gap, which tells a search for the lowest free CID
        // from one that goes on after the highest in use.
        for (UINT8 cid : {1, 2, 4}) { ASSERT_EQ(CFW_SetCID(cid, CFW_SIM_0), ERR_SUCCESS); }
        UINT8 cid = 0;
        // This only reports a CID and doesn't reserve it: CFW_SetCID can still claim 3 further
        // down.
        EXPECT_EQ(CFW_GetFreeCID(&cid, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(cid, 3);
        EXPECT_EQ(CFW_SetCID(2, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER) << "already in use";
        EXPECT_EQ(CFW_ReleaseCID(5, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER) << "not in use";
        // The result is true for the SIM with no CID in use and false for the one holding three,
        // although no context has been activated on either.
        EXPECT_TRUE(ispdpactive(CFW_SIM_1));
        EXPECT_FALSE(ispdpactive(CFW_SIM_0));
        // With 1, 2 and 4 these make all seven CIDs of SIM 0, so the search fails there while SIM
        // 1 still offers its first.
        for (UINT8 c : {3, 5, 6, 7}) { ASSERT_EQ(CFW_SetCID(c, CFW_SIM_0), ERR_SUCCESS); }
        EXPECT_EQ(CFW_GetFreeCID(&cid, CFW_SIM_0), ERR_CFW_NO_FREE_CID);
        EXPECT_EQ(CFW_GetFreeCID(&cid, CFW_SIM_1), ERR_SUCCESS);
        EXPECT_EQ(cid, 1);
    });
}

TEST_F(GprsContextTest, AnActivationWithoutDefinitionAsksForCmwapAndTheResultFillsAddressDnsAndQos)
{
    // The fourth octet, 0x10, counts the 16 that follow it. The last twelve are two options of six
    // octets, 0x81 and 0x83, each with its length 6 and one DNS address, expected below as the
    // first and second server.
    const Bytes pco = {0x80, 0x80, 0x21, 0x10, 0x02, 0x00, 0x00, 0x10, 0x81, 0x06, 8, 8, 8, 8, 0x83, 0x06, 8, 8, 4, 4};
    Run([&] {
        StartPacketService();
        // Every class is asked as 1, a value that none of the negotiated classes has, so the later
        // read can't pass on the requested QoS.
        CFW_GPRS_QOS asked{.nPrecedence = 1, .nDelay = 1, .nReliability = 1, .nPeak = 1, .nMean = 1};
        ASSERT_EQ(CFW_GprsSetReqQos(1, &asked, CFW_SIM_0), ERR_SUCCESS);
        Activate(1, CFW_SIM_0, 0x08, pco);
        const auto req = LastActivation();
        // The request goes out before session management has given the transaction its index,
        // hence 0. NSAPI 5 belongs to CID 1: these tests pair each CID with the NSAPI four above
        // it.
        EXPECT_EQ(req.SmIndex, 0);
        EXPECT_EQ(req.NSapi, 5);
        // The APN is sent with its length in front, so APNLen is 6 for the five letters.
        EXPECT_EQ(Bytes(req.AccessPointName, req.AccessPointName + req.APNLen), (Bytes{5, 'C', 'M', 'W', 'A', 'P'}));
        // Only the two octets that precede an address are sent, which asks for a dynamic one.
        EXPECT_EQ(req.PDPAddLen, 2);
        EXPECT_EQ(req.ProtocolCfgOptionLen, 20) << "no PAP container";
        EXPECT_EQ(req.QoSLen, 11);

        UINT8 state = 0;
        EXPECT_EQ(CFW_GetGprsActState(1, &state, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(state, 1);
        UINT8 length = 0, address[18] = {};
        EXPECT_EQ(CFW_GprsGetPdpAddr(1, &length, address, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Bytes(address, address + length), (Bytes{10, 45, 0, 2}));
        const UINT32* dns = getDNSServer(1, CFW_SIM_0);
        ASSERT_NE(dns, nullptr);
        // Comparing memory rather than numbers keeps the check to the order of the octets as
        // received, whatever the byte order of UINT32.
        EXPECT_EQ(std::memcmp(&dns[0], "\x08\x08\x08\x08", 4), 0);
        EXPECT_EQ(std::memcmp(&dns[1], "\x08\x08\x04\x04", 4), 0);
        CFW_GPRS_QOS now{};
        ASSERT_EQ(CFW_GprsGetReqQos(1, &now, CFW_SIM_0), ERR_SUCCESS);
        // In binary 0x23 is 00 100 011: the middle three bits give delay 4 and the low three
        // reliability 3. After activation CFW_GprsGetReqQos returns these negotiated values
        // instead of the requested ones.
        EXPECT_EQ(now.nDelay, 4) << "negotiated 0x23: delay 4, reliability 3";
        EXPECT_EQ(now.nReliability, 3);
        EXPECT_EQ(now.nPeak, 6);
        EXPECT_EQ(now.nPrecedence, 2);
        EXPECT_EQ(now.nMean, 31);
        // Asking for the state a context already has returns that state, 1 or 0, instead of
        // ERR_SUCCESS or an error, and sends no result event: only the activation's is counted
        // after the run.
        EXPECT_EQ(CFW_GprsAct(1, 1, 0x30, CFW_SIM_0), 1u) << "already active";
        EXPECT_EQ(CFW_GprsAct(0, 2, 0x30, CFW_SIM_0), 0u) << "nothing to deactivate";
        // The TCP/IP glue made the context's interface from the result, and removes it at its end.
        const netif* n = netif_get_by_cid(0x01);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(std::memcmp(&netif_ip4_addr(n)->addr, "\x0A\x2D\x00\x02", 4), 0);
        EndContext(CFW_SIM_0, 0x08);
        EXPECT_EQ(netif_get_by_cid(0x01), nullptr);
    });
    const auto results = AppEvents(EV_CFW_GPRS_ACT_RSP);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].nParam1, 1u);
    EXPECT_EQ(results[0].nParam3, 0x00210100u) << "UTI 0x21, type 1, SIM 0";
}

TEST_F(GprsContextTest, AConfirmedDeactivationDropsTheDefinitionAndStartsTheDetachTimer)
{
    Run([] {
        StartPacketService();
        Definition def("internet");
        ASSERT_EQ(CFW_GprsSetPdpCxt(3, &def.info, CFW_SIM_1), ERR_SUCCESS);
        Activate(3, CFW_SIM_1, 0x09);
        // The timer must not run while the SIM still holds a CID. It starts when the confirmation
        // gives back CID 3, the only one in use.
        EXPECT_FALSE(gprs::g.detachTimerStarted[1]);
        ASSERT_EQ(CFW_GprsAct(0, 3, 0x40, CFW_SIM_1), ERR_SUCCESS);
        const auto deact = Sent(kDeactivateReq);
        ASSERT_EQ(deact.size(), 1u);
        // The first octet is the index session management gave at activation, by which its
        // confirmation below finds the context again.
        EXPECT_EQ(deact[0].body, (Bytes{0x09, 0x24}));
        FromStack(kDeactivateCnf, CFW_SIM_1, {0x09});
        ReadBack r;
        EXPECT_EQ(CFW_GprsGetPdpCxt(3, &r.info, CFW_SIM_1), CFW_GPRS_NO_DEFINITION);
        UINT8 cid = 0;
        EXPECT_EQ(CFW_GetFreeCID(&cid, CFW_SIM_1), ERR_SUCCESS);
        EXPECT_EQ(cid, 1);
        EXPECT_TRUE(gprs::g.detachTimerStarted[1]) << "timer 1044, the last CID of SIM 1 given back";
        // A new activation stops it.
        ASSERT_EQ(CFW_GprsAct(1, 2, 0x41, CFW_SIM_1), ERR_SUCCESS);
        EXPECT_FALSE(gprs::g.detachTimerStarted[1]);
    });
    const auto results = AppEvents(EV_CFW_GPRS_ACT_RSP);
    // The first result is the activation's, so the deactivation's is at index 1. Its nParam3 packs
    // the UTI 0x40 from bit 16, the type 0 from bit 8 and the SIM in the low octet.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].nParam1, 3u);
    EXPECT_EQ(results[1].nParam3, 0x00400001u) << "the deactivation's UTI, type 0, SIM 1";
}

TEST_F(GprsContextTest, TheNetworksDeactivationKeepsTheDefinitionAndARejectReportsItsCauseOnce)
{
    Run([] {
        StartPacketService();
        Definition def("internet");
        ASSERT_EQ(CFW_GprsSetPdpCxt(1, &def.info, CFW_SIM_0), ERR_SUCCESS);
        Activate(1, CFW_SIM_0, 0x08);
        FromStack(kDeactivateInd, CFW_SIM_0, {0x07, 0x24}) ;   // another transaction: not ours
        FromStack(kDeactivateInd, CFW_SIM_0, {0x08, 0x24});
        ReadBack r;
        EXPECT_EQ(CFW_GprsGetPdpCxt(1, &r.info, CFW_SIM_0), ERR_SUCCESS);
        UINT8 state = 1;
        EXPECT_EQ(CFW_GetGprsActState(1, &state, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(state, 0);

        ASSERT_EQ(CFW_GprsAct(1, 2, 0x50, CFW_SIM_0), ERR_SUCCESS);
        // The index has to arrive before the rejection: it ties transaction 0x0A to the pending
        // request, and the rejection names nothing but that index and its cause.
        SmIndex(CFW_SIM_0, 0x0A, 6);
        FromStack(kActivateRej, CFW_SIM_0, {0x0A, 33});
        UINT8 cid = 0;
        EXPECT_EQ(CFW_GetFreeCID(&cid, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(cid, 1) << "both CIDs given back";
    });
    const auto deactivated = AppEvents(EV_CFW_GPRS_CXT_DEACTIVE_IND);
    // A rejected activation is also announced as a deactivated context, so CID 2 follows CID 1,
    // which the network ended. The deactivation for the unknown transaction 0x07 adds none.
    ASSERT_EQ(deactivated.size(), 2u);
    EXPECT_EQ(deactivated[0].nParam1, 1u);
    EXPECT_EQ(deactivated[1].nParam1, 2u);
    const auto results = AppEvents(EV_CFW_GPRS_ACT_RSP);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].nParam1, 2u);
    EXPECT_EQ(results[1].nParam2, 33u);
    // The shift binds tighter than the mask, so this takes the type octet: 0xF1 for the failed
    // activation, where a successful one has 1. The cause 33 travels in nParam2.
    EXPECT_EQ(results[1].nParam3 >> 8 & 0xFF, 0xF1u);
}

// The network ended the context: the next activation asks again for what the definition asked,
// a dynamic address (a PDP address element without an address) or the application's own, never
// for the address the network gave and has just taken back.
TEST_F(GprsContextTest, AfterTheNetworksDeactivationTheNextActivationAsksForTheDefinitionsAddress)
{
    struct Case {
        const char* name;
        UINT8 cid, smIndex;
        Bytes defined;   // the definition's address, empty for a dynamic one
    };
    const Case cases[] = {
        {"dynamic", 1, 0x08, {}},
        {"the application's own", 2, 0x09, {10, 45, 0, 9}},
    };
    Run([&] {
        StartPacketService();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Definition def("internet", "", "", c.defined);
            ASSERT_EQ(CFW_GprsSetPdpCxt(c.cid, &def.info, CFW_SIM_0), ERR_SUCCESS);
            Activate(c.cid, CFW_SIM_0, c.smIndex, {}, c.defined);
            FromStack(kDeactivateInd, CFW_SIM_0, {c.smIndex, 0x24});
            ASSERT_EQ(CFW_GprsAct(1, c.cid, 0x50, CFW_SIM_0), ERR_SUCCESS);
            const auto req = LastActivation();
            // With a length below 2 the range on the next line would start past its end, so the
            // test must stop here. A dynamic request has exactly 2 and gives an empty range; the
            // defined address makes it 6.
            ASSERT_GE(req.PDPAddLen, 2);
            EXPECT_EQ(Bytes(req.PDPAddress + 2, req.PDPAddress + req.PDPAddLen), c.defined);
            ReadBack r;
            EXPECT_EQ(CFW_GprsGetPdpCxt(c.cid, &r.info, CFW_SIM_0), ERR_SUCCESS);
            EXPECT_EQ(r.Apn(), "internet") << "the rest of the definition kept";
            // Refused, so that the next case's request is the only one under way.
            SmIndex(CFW_SIM_0, static_cast<UINT8>(c.smIndex + 0x10), static_cast<UINT8>(c.cid + 4));
            // The second attempt has an index of its own, 0x18 or 0x19, so the rejection can't be
            // matched to the transaction the network has already ended.
            FromStack(kActivateRej, CFW_SIM_0, {static_cast<UINT8>(c.smIndex + 0x10), 33});
        }
    });
}

TEST_F(GprsContextTest, AnActivationNeedsThePacketRegistration)
{
    Run([] {
        StartPacketService();
        ReportPs(CFW_SIM_0, 0);
        // Missing registration is reported with this code, although the context isn't active. The
        // next two calls get the parameter error even without registration, so the arguments are
        // checked first.
        EXPECT_EQ(CFW_GprsAct(1, 1, 0x20, CFW_SIM_0), ERR_CME_ALREADY_IN_STATE);
        EXPECT_EQ(CFW_GprsAct(2, 1, 0x20, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_GprsAct(1, 8, 0x20, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
    });
    EXPECT_TRUE(Sent(kActivateReq).empty());
}

TEST_F(GprsContextTest, TheNetworksModificationIsTakenAndAcceptedWithoutAnEvent)
{
    Run([] {
        StartPacketService();
        Activate(1, CFW_SIM_0, 0x08);
        // Zeroed first, so that the fields not set below reach the service as empty.
        api_PdpCtxModifyInd_t ind{};
        ind.SmIndex = 0x08;
        ind.QoSLen = 3;
        ind.QoS[0] = 0x1A;   // delay 3, reliability 2
        ind.QoS[1] = 0x41;
        ind.QoS[2] = 0x09;
        // Two leading octets and four of address. Only the four are stored, as the read-back
        // shows.
        ind.PDPAddLen = 6;
        const UINT8 address[] = {0x01, 0x21, 10, 45, 0, 99};
        std::memcpy(ind.PDPAddress, address, sizeof address);
        FromStack(kModifyInd, CFW_SIM_0, BodyBytes(ind));
        CFW_GPRS_QOS now{};
        ASSERT_EQ(CFW_GprsGetReqQos(1, &now, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(now.nDelay, 3);
        EXPECT_EQ(now.nReliability, 2);
        EXPECT_EQ(now.nMean, 9);
        UINT8 length = 0, got[18] = {};
        ASSERT_EQ(CFW_GprsGetPdpAddr(1, &length, got, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Bytes(got, got + length), (Bytes{10, 45, 0, 99}));
        EndContext(CFW_SIM_0, 0x08);
    });
    const auto acc = Sent(kModifyAcc);
    ASSERT_EQ(acc.size(), 1u);
    // The acceptance carries the transaction's index alone, without repeating the QoS or address
    // taken.
    EXPECT_EQ(acc[0].body, (Bytes{0x08}));
    EXPECT_EQ(AppEvents(EV_CFW_GPRS_ACT_RSP).size(), 1u) << "only the activation's";
}

TEST_F(GprsContextTest, ANetworkOfferIsAnnouncedAndLeavesNoCidOrDefinitionBehind)
{
    Run([] {
        StartPacketService();
        // With CID 1 in use the offer has to take CID 2, so the event and the later search can
        // tell a CID given back from one never taken.
        ASSERT_EQ(CFW_SetCID(1, CFW_SIM_0), ERR_SUCCESS);
        // The message is three leading octets, 18 for the address from offset 3 and 100 for the
        // APN from offset 21, 121 in all. The 6 and 9 set below match the lengths copied to those
        // two places.
        Bytes ind(121, 0);
        ind[0] = 0x88;
        ind[1] = 6;
        ind[2] = 9;
        const UINT8 address[] = {0x01, 0x21, 10, 0, 0, 1};
        std::memcpy(&ind[3], address, sizeof address);
        // Nine octets: the length 8 and the letters of the name. The escape ends at the i because
        // that is no hex digit; a name starting with a to f would be drawn into it.
        std::memcpy(&ind[21], "\x08internet", 9);
        FromStack(kActivateInd, CFW_SIM_0, ind);
        UINT8 cid = 0;
        EXPECT_EQ(CFW_GetFreeCID(&cid, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(cid, 2) << "CID 2 given back";
        ReadBack r;
        EXPECT_EQ(CFW_GprsGetPdpCxt(2, &r.info, CFW_SIM_0), CFW_GPRS_NO_DEFINITION);
        EXPECT_EQ(CFW_GprsAct(0, 2, 0x20, CFW_SIM_0), 0u);
    });
    const auto offers = AppEvents(EV_CFW_GPRS_CXT_ACTIVE_IND);
    ASSERT_EQ(offers.size(), 1u);
    // The event still names CID 2, although the CID has been given back by the time the offer is
    // over.
    EXPECT_EQ(offers[0].nParam1, 2u);
}

}  // namespace
