// SM air messages: the network's (real ones, their sources in the rows) decoded into the
// framework's bodies and the context, the mobile's written from them, both read by tshark; the
// length rules and the QoS conversion.
#include "sm_air.h"
#include "test_octets.h"
#include "tshark_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// The flag is given as the bit itself, 0x80 or 0, not as 0 or 1: it lands unshifted in the first
// octet of a message, so TI 0 gives 8a with it and 0a without. Fields not named here start at
// zero, and the default SAPI 3 is one the decoders accept.
PdpCtx_t Context(UINT8 ti, UINT8 flag = 0, UINT8 sapi = 3)
{
    PdpCtx_t ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.TI = ti;
    ctx.TxTIFlag = flag;
    ctx.Sapi = sapi;
    return ctx;
}

// Runs a decoder on the body after the message type, held in a buffer of its exact size.
template <typename Decode>
UINT8 OnExactBody(const std::vector<UINT8>& octets, Decode decode)
{
    auto exact = std::make_unique<UINT8[]>(octets.size() + 1);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // octets.
    if (!octets.empty()) std::memcpy(exact.get(), octets.data(), octets.size());
    const UINT8* first = exact.get();
    // Decoders take the last octet inclusively, not an end pointer: 4 octets give first + 3. An
    // empty body puts last one below first, which is how a message without elements reaches them.
    return decode(first, first + octets.size() - 1);
}

// For decoders that fill only a body. The decoder's signature selects between the two overloads,
// and Body is deduced from the decoder and the pointer together, so a mismatched pair does not
// compile.
template <typename Body>
UINT8 Process(UINT8 (*decode)(Body*, const UINT8*, const UINT8*), Body* body, const std::vector<UINT8>& octets)
{
    return OnExactBody(octets, [&](const UINT8* first, const UINT8* last) { return decode(body, first, last); });
}

// For decoders that also read or update the context, where SAPI, radio priority and flow
// identifier end up.
template <typename Body>
UINT8 Process(UINT8 (*decode)(Body*, PdpCtx_t*, const UINT8*, const UINT8*), Body* body, PdpCtx_t* ctx,
              const std::vector<UINT8>& octets)
{
    return OnExactBody(octets, [&](const UINT8* first, const UINT8* last) { return decode(body, ctx, first, last); });
}

// Reads four octets without a length to check, so the caller must first know that the address is
// long enough. In the accept below, PDPAddLen 6 is two type octets and these four.
std::string Dotted(const UINT8* ip)
{
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." + std::to_string(ip[3]);
}

// Compares two independent decoders on one real message: the values expected of tshark are
// computed from what the decoder stored, not written as literals. For example, the first QoS octet
// 0x23 gives delay class 4 and reliability class 3.
TEST(SmAir, ActivateAcceptOfTheNetworkReadsAsTsharkReadsIt)
{
    // SM-001 osmocom/libosmo-gprs@b9390edfd363:tests/sm/sm_prim_test.c:113
    const auto message = Octets("8a42030e23621f72993f3f1143ffff000000042b060121b010de0227148080211002000010810608080808"
                                "830608080804");
    auto body = std::make_unique<api_PdpCtxActivateCnf_t>();
    // The fill makes a field that the decoder leaves unwritten show up as 0xA5 octets instead of a
    // plausible zero.
    std::memset(body.get(), 0xA5, sizeof *body);
    // SAPI 0xFF is not a value the message can leave behind by accident: the 3 that tshark reads
    // has to come from the decoder.
    PdpCtx_t ctx = Context(0, 0x80, 0xFF);
    // A leftover from an earlier exchange. This accept carries no flow identifier element, and the
    // decoder must then set the field to 0, not keep the 9.
    ctx.Pfi = 9;
    // Drops 8a and 42, the header and the message type. Two octets are right only for a TI below
    // 7; an extended TI takes one more.
    const std::vector<UINT8> afterType(message.begin() + 2, message.end());
    ASSERT_EQ(Process(sm_ProcessActivatePdpCtxAccMsg, body.get(), &ctx, afterType), 0);
    EXPECT_EQ(ctx.Pfi, 0);
    ASSERT_EQ(body->QoSLen, 14);
    ASSERT_EQ(body->PDPAddLen, 6);
    // The three lengths are compared as one list, in message order: QoS 14, address 6, options 20.
    ExpectTsharkReadsTheSame({{"SM-001", Gsmtap::Dtap, message,
                               {{"gsm_a.gm.sm.llc_sapi", std::to_string(ctx.Sapi)},
                                {"gsm_a.len", std::to_string(body->QoSLen) + "," + std::to_string(body->PDPAddLen) +
                                                  "," + std::to_string(body->ProtocolCfgOptionLen)},
                                {"gsm_a.gm.sm.qos.delay_cls", std::to_string((body->QoS[0] >> 3) & 7)},
                                {"gsm_a.gm.sm.qos.reliability_cls", std::to_string(body->QoS[0] & 7)},
                                {"gsm_a.gm.sm.qos.peak_throughput", std::to_string(body->QoS[1] >> 4)},
                                {"gsm_a.gm.sm.qos.mean_throughput", std::to_string(body->QoS[2] & 0x1F)},
                                {"gsm_a.gm.radio_priority_pdp", std::to_string(ctx.RadioPrio)},
                                {"gsm_a.gm.sm.ip4_address", Dotted(body->PDPAddress + 2)}}}});
}

api_PdpCtxActivateReq_t Request(UINT8 nsapi, const char* qos, const char* address, const char* apn, const char* options)
{
    api_PdpCtxActivateReq_t req;
    std::memset(&req, 0, sizeof req);
    req.NSapi = nsapi;
    // Copies without comparing against the size of the target field, and the length is cut to 8
    // bits, so the strings passed in must fit their arrays.
    const auto set = [](const char* hex, UINT8* array, UINT8& length) {
        const auto octets = Octets(hex);
        if (!octets.empty()) std::memcpy(array, octets.data(), octets.size());
        length = static_cast<UINT8>(octets.size());
    };
    set(qos, req.QoS, req.QoSLen);
    set(address, req.PDPAddress, req.PDPAddLen);
    set(apn, req.AccessPointName, req.APNLen);
    set(options, req.ProtocolCfgOption, req.ProtocolCfgOptionLen);
    return req;
}

// The builder runs while the arguments are evaluated, so out is already filled when this copies
// it. The copy is needed because the tests reuse one buffer for message after message. A refused
// message has length 0 and gives an empty vector.
std::vector<UINT8> Written(UINT16 length, const UINT8* out)
{
    return std::vector<UINT8>(out, out + length);
}

// Each message is first compared octet by octet, then queued with the fields tshark should find in
// it; tshark gets the whole list in one call at the end.
TEST(SmAir, MessagesOfTheMobileAsTheRealOnesAndTsharkReadsThem)
{
    UINT8 out[SM_AIR_MESSAGE_MAX];
    std::vector<PeerCheck> checks;
    const PdpCtx_t flagged = Context(0, 0x80);
    const PdpCtx_t plain = Context(0);

    // SM-003 osmocom/libosmo-gprs@b9390edfd363:tests/rlcmac/rlcmac_prim_test.c:76
    auto req = Request(6, "0000000000000000000000000000", "0121", "08696e7465726e6574", "");
    auto ours = Written(sm_BuildActivatePdpCtxReqMsg(out, &flagged, &req), out);
    EXPECT_EQ(ours, Octets("8a4106030e0000000000000000000000000000020121280908696e7465726e6574"));
    checks.push_back({"SM-003", Gsmtap::DtapUplink, ours, {{"gsm_a.gm.gmm.nsapi", "0x0006"}, {"gsm_a.gm.sm.apn", "internet"}}});

    // SM-005 osmocom/osmo-pcu@ed7090376075:tests/emu/test_pdp_activation.cpp:62
    req = Request(5, "00001f100000000000000000", "0121", "08696e7465726e65740565706c7573026465",
                  "80c023130100001305 65706c757308696e7465726e657480211001000010810600000000830600000000");
    ours = Written(sm_BuildActivatePdpCtxReqMsg(out, &plain, &req), out);
    // Optional elements are written as tag, length and contents: 28 12 announces the 18 octets of
    // the access point name (9 + 6 + 3 for its labels), 27 2a the 42 octets of options.
    EXPECT_EQ(ours, Octets("0a4105030c00001f100000000000000000020121281208696e7465726e65740565706c7573026465272a80c0"
                           "2313010000130565706c757308696e7465726e657480211001000010810600000000830600000000"));
    checks.push_back({"SM-005", Gsmtap::DtapUplink, ours, {{"gsm_a.gm.sm.apn", "internet.eplus.de"}, {"pap.peer_id", "eplus"}}});

    // SM-007 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:89
    ours = Written(sm_BuildModifyPdpCtxAccMsg(out, &flagged), out);
    EXPECT_EQ(ours, Octets("8a49"));
    checks.push_back({"SM-007", Gsmtap::DtapUplink, ours, {{"gsm_a.dtap.msg_sm_type", "0x49"}}});

    // Built: a context with the extended TI 9, and the other messages.
    const PdpCtx_t extended = Context(9);
    ours = Written(sm_BuildDeactivatePdpCtxReqMsg(out, &extended, 36), out);
    // TI 9 does not fit the three bits of the first octet. That octet carries 7 instead, giving
    // 7a, and a second one carries 0x80 | 9 = 89 before the message type 46 and the cause 24,
    // which is 36.
    EXPECT_EQ(ours, Octets("7a894624"));
    checks.push_back({"deactivation with TI 9", Gsmtap::DtapUplink, ours,
                      {{"gsm_a.dtap.tie", "9"}, {"gsm_a.gm.sm.cause", "36"}}});
    api_PdpCtxModifyReq_t modify;
    std::memset(&modify, 0, sizeof modify);
    modify.QoSLen = 3;
    modify.QoS[0] = 0x1A;  // delay class 3: SAPI 9
    ours = Written(sm_BuildModifyPdpCtxReqMsg(out, &plain, &modify), out);
    // The context holds SAPI 3, yet the element 32 carries 09: a modification with a QoS asks for
    // the SAPI that goes with its delay class (0x1A >> 3 = 3).
    EXPECT_EQ(ours, Octets("0a4a3209 30031a0000"));
    checks.push_back({"modification asking delay class 3", Gsmtap::DtapUplink, ours,
                      {{"gsm_a.gm.sm.llc_sapi", "9"}, {"gsm_a.gm.sm.qos.delay_cls", "3"}}});
    ours = Written(sm_BuildStatusMsg(out, &flagged, 81), out);
    EXPECT_EQ(ours, Octets("8a5551"));
    checks.push_back({"status", Gsmtap::DtapUplink, ours, {{"gsm_a.gm.sm.cause", "81"}}});
    // A refused activation has no context, so flag and TI are passed together in one octet: 0x80 |
    // 2 becomes aa.
    ours = Written(sm_BuildActivatePdpCtxRejMsg(out, 0x80 | 2, 40), out);
    EXPECT_EQ(ours, Octets("aa4528"));
    checks.push_back({"network's activation refused", Gsmtap::DtapUplink, ours,
                      {{"gsm_a.dtap.msg_sm_type", "0x45"}, {"gsm_a.gm.sm.cause", "40"}}});
    ours = Written(sm_BuildDeactivatePdpCtxAccMsg(out, &flagged), out);
    EXPECT_EQ(ours, Octets("8a47"));
    checks.push_back({"deactivation accepted", Gsmtap::DtapUplink, ours, {{"gsm_a.dtap.msg_sm_type", "0x47"}}});
    EXPECT_EQ(Written(sm_BuildActivatePdpCtxRejMsg(out, 9, 40), out), Octets("7a894528"));
    // With an extended TI the flag shows only in the first octet, fa against 7a above; the second
    // has its top bit set in both cases and stays 89.
    EXPECT_EQ(Written(sm_BuildActivatePdpCtxRejMsg(out, 0x80 | 9, 40), out), Octets("fa894528"));
    ExpectTsharkReadsTheSame(checks);
}

TEST(SmAir, LargestRequestFitsAndOversizedLengthsAreRefused)
{
    UINT8 out[SM_AIR_MESSAGE_MAX];
    // TI 100 needs the extension octet, which makes the header as long as it can be.
    const PdpCtx_t ctx = Context(100);
    api_PdpCtxActivateReq_t req;
    std::memset(&req, 0, sizeof req);
    req.QoSLen = 16;
    req.PDPAddLen = 18;
    req.APNLen = 100;
    req.ProtocolCfgOptionLen = 251;
    // The sum is 3 octets of header and type, 2 for NSAPI and SAPI, 1 + 16 of QoS, 1 + 18 of
    // address, 2 + 100 of access point name and 2 + 251 of options: 396. A change to one of these
    // limits has to change the buffer size too.
    EXPECT_EQ(sm_BuildActivatePdpCtxReqMsg(out, &ctx, &req), SM_AIR_MESSAGE_MAX);
    req.APNLen = 101;
    // A return of 0 means refused; it cannot be confused with a message, which has at least its
    // header and type.
    EXPECT_EQ(sm_BuildActivatePdpCtxReqMsg(out, &ctx, &req), 0);
    api_PdpCtxModifyReq_t modify;
    std::memset(&modify, 0, sizeof modify);
    modify.QoSLen = 17;
    EXPECT_EQ(sm_BuildModifyPdpCtxReqMsg(out, &ctx, &modify), 0);
}

// ACTIVATE PDP CONTEXT ACCEPT bodies: SAPI, QoS, radio priority, optional elements.
struct AcceptCase {
    const char* what;
    const char* body;
    // 0 when the body is taken, otherwise the SM cause to report; 96 is the cause for invalid
    // mandatory information.
    UINT8 result;
};

// SAPIs 3, 5, 9 and 11 pass, the others tried do not. Unknown elements follow the rules of 24.007:
// a tag with its upper half zero (05) must be understood and refuses the message, one with the top
// bit set (a1) is a single octet, and another (3a) is skipped by its length octet.
const AcceptCase kAcceptCases[] = {
    {"SAPI 0", "00 03 230000 04", 96},
    {"SAPI 1", "01 03 230000 04", 96},
    {"SAPI 7", "07 03 230000 04", 96},
    {"SAPI 12", "0c 03 230000 04", 96},
    {"SAPI 3", "03 03 230000 04", 0},
    {"SAPI 5", "05 03 230000 04", 0},
    {"SAPI 9", "09 03 230000 04", 0},
    {"SAPI 11", "0b 03 230000 04", 0},
    {"QoS of length 2", "03 02 2300 04", 96},
    {"QoS running past the end", "03 05 230000", 96},
    {"no radio priority", "03 03 230000", 96},
    {"PDP address of length 1", "03 03 230000 04 2b0101", 96},
    {"protocol options of length 0", "03 03 230000 04 2700", 96},
    {"unknown element 0x05 before the options", "03 03 230000 04 0500 270180", 96},
    {"unknown 0x3A with its length and 0xA1 passed over", "03 03 230000 04 3a020000 a1 270180", 0},
};

TEST(SmAir, ActivateAcceptLengthRules)
{
    for (const AcceptCase& c : kAcceptCases) {
        SCOPED_TRACE(c.what);
        // A new body and context for each row, so that no row can pass on what the one before it
        // left.
        auto body = std::make_unique<api_PdpCtxActivateCnf_t>();
        PdpCtx_t ctx = Context(0);
        EXPECT_EQ(Process(sm_ProcessActivatePdpCtxAccMsg, body.get(), &ctx, Octets(c.body)), c.result);
    }
    auto body = std::make_unique<api_PdpCtxActivateCnf_t>();
    PdpCtx_t ctx = Context(0);
    // QoS of 20 octets: 16 kept, the radio priority read after all 20.
    ASSERT_EQ(Process(sm_ProcessActivatePdpCtxAccMsg, body.get(), &ctx,
                      Octets("03 14 0102030405060708090a0b0c0d0e0f1011121314 02")),
              0);
    EXPECT_EQ(body->QoSLen, 16);
    EXPECT_EQ(body->QoS[15], 0x10);
    // Going on after the 16 kept octets would read 0x11 here; the 2 is found only by skipping the
    // full announced length.
    EXPECT_EQ(ctx.RadioPrio, 2);
    // PDP address of 22 octets: 18 kept, the flow identifier found after all 22.
    ASSERT_EQ(Process(sm_ProcessActivatePdpCtxAccMsg, body.get(), &ctx,
                      Octets("03 03 230000 04 2b16 0121000102030405060708090a0b0c0d0e0f10111213 340107")),
              0);
    EXPECT_EQ(body->PDPAddLen, 18);
    EXPECT_EQ(ctx.Pfi, 7);
    // Options running past the end: their length is 0, the accept stands.
    ASSERT_EQ(Process(sm_ProcessActivatePdpCtxAccMsg, body.get(), &ctx, Octets("03 03 230000 04 27058021")), 0);
    // The element announces 5 octets and only 2 follow. This is milder than the table's options of
    // length 0, which refuse the whole accept.
    EXPECT_EQ(body->ProtocolCfgOptionLen, 0);
    EXPECT_EQ(ctx.Sapi, 3);
}

// Three steps of precedence: without elements the SAPI stays, a QoS alone selects it by delay
// class, and a SAPI element decides over both.
TEST(SmAir, ModifyAcceptSapiFollowsTheStepsOfTheMessage)
{
    auto body = std::make_unique<api_PdpCtxModifyCnf_t>();
    PdpCtx_t ctx = Context(0, 0, 5);
    ctx.ModifyReqQoS[0] = 0x23;  // delay class 4: SAPI 11
    ASSERT_EQ(Process(sm_ProcessModifyPdpCtxAccMsg, body.get(), &ctx, {}), 0);
    EXPECT_EQ(ctx.Sapi, 5);  // no elements: unchanged
    ASSERT_EQ(Process(sm_ProcessModifyPdpCtxAccMsg, body.get(), &ctx, Octets("3003 231f00")), 0);
    EXPECT_EQ(ctx.Sapi, 11);  // only a QoS: the delay class asked for
    EXPECT_EQ(body->QoSLen, 3);
    ctx.Sapi = 5;
    // 83 is a one-octet element: its upper half is the tag and its lower half the value, radio
    // priority 3.
    ASSERT_EQ(Process(sm_ProcessModifyPdpCtxAccMsg, body.get(), &ctx, Octets("3209 83 340101")), 0);
    EXPECT_EQ(ctx.Sapi, 9);  // the network names it
    EXPECT_EQ(ctx.RadioPrio, 3);
    EXPECT_EQ(ctx.Pfi, 1);
}

TEST(SmAir, ModifyRequestOfTheNetworkAndTheCauseOnlyMessages)
{
    auto body = std::make_unique<api_PdpCtxModifyInd_t>();
    PdpCtx_t ctx = Context(0);
    // The order differs from the accept's: radio priority first, then SAPI, then the QoS with its
    // length. The QoS is also stored in the context, as the checks on CurrentQoS show.
    ASSERT_EQ(Process(sm_ProcessModifyPdpCtxReqMsg, body.get(), &ctx, Octets("02 09 03 1b1f00")), 0);
    EXPECT_EQ(ctx.Sapi, 9);
    EXPECT_EQ(ctx.RadioPrio, 2);
    EXPECT_EQ(ctx.CurrentQoSLen, 3);
    EXPECT_EQ(ctx.CurrentQoS[0], 0x1B);
    // SAPI 12 is refused here as in the accept.
    EXPECT_EQ(Process(sm_ProcessModifyPdpCtxReqMsg, body.get(), &ctx, Octets("02 0c 03 1b1f00")), 96);

    api_PdpCtxModifyRej_t reject{};
    // Options of length 0 do not spoil a reject, though they refuse an accept: the procedure has
    // ended either way and the cause is what counts.
    EXPECT_EQ(Process(sm_ProcessModifyPdpCtxRejMsg, &reject, Octets("1a 2700")), 0);
    EXPECT_EQ(reject.Cause, 0x1A);
    api_PdpCtxDeactivateInd_t deactivation{};
    EXPECT_EQ(Process(sm_ProcessDeactivatePdpCtxReqMsg, &deactivation, Octets("24")), 0);
    EXPECT_EQ(deactivation.Cause, 36);
    UINT8 cause = 0;
    // This decoder writes a bare octet, so Body is deduced as UINT8.
    EXPECT_EQ(Process(sm_ProcessSmStatusMsg, &cause, Octets("51")), 0);
    EXPECT_EQ(cause, 81);
    auto rejected = std::make_unique<api_PdpCtxActivateRej_t>();
    EXPECT_EQ(Process(sm_ProcessActivatePdpCtxRejMsg, rejected.get(), Octets("1b 2703 802110")), 0);
    EXPECT_EQ(rejected->Cause, 27);
    EXPECT_EQ(rejected->ProtocolCfgOptionLen, 3);
}

// The conversion works in place: it reads the three old octets and fills later ones, so the array
// must have room beyond them. Delay class 4 becomes background and class 2 interactive, the
// traffic class being the top three bits of octet 3: 0x83 gives 4, 0x63 gives 3.
TEST(SmAir, OldQosInTheLaterForm)
{
    UINT8 qos[16] = {0x23, 0x91, 0x1F};
    sm_ConvertR97R98QoSIntoR99QoS(qos);
    EXPECT_EQ(qos[3], 0x83);  // background class, erroneous SDUs not detected
    EXPECT_EQ(qos[4], 150);
    EXPECT_EQ(qos[5], 158);
    EXPECT_EQ(qos[6], 158);
    EXPECT_EQ(qos[7], 0x74);
    EXPECT_EQ(qos[8], 0);
    UINT8 interactive[16] = {0x11, 0x40, 0x1F};  // delay class 2, reliability 1, peak 4
    sm_ConvertR97R98QoSIntoR99QoS(interactive);
    EXPECT_EQ(interactive[3], 0x63);
    // The low two bits are the traffic handling priority, which has a meaning only for the
    // interactive class; the background case above leaves 0.
    EXPECT_EQ(interactive[8], 2);
    EXPECT_EQ(interactive[5], 32);
    // The lower half is the SDU error ratio and follows the reliability class: 6 for class 1 here,
    // 4 for class 3 above. The upper half, the residual bit error ratio, is 7 in both.
    EXPECT_EQ(interactive[7], 0x76);
}

// Seeded random bodies: every decoder ends with 0 or 96 and reads nothing outside the exact
// buffer (AddressSanitizer watches it).
TEST(SmAir, RandomBodiesStayInTheirBuffer)
{
    // A fixed seed gives the same bodies in every run, so the round number printed on failure is
    // enough to find the body again.
    std::mt19937 rng(22);
    auto accept = std::make_unique<api_PdpCtxActivateCnf_t>();
    auto modifyInd = std::make_unique<api_PdpCtxModifyInd_t>();
    auto modifyCnf = std::make_unique<api_PdpCtxModifyCnf_t>();
    auto reject = std::make_unique<api_PdpCtxActivateRej_t>();
    // A valid accept of 36 octets with all the optional elements used in these tests. Small
    // changes to it reach deep into the element parsing, where purely random octets are mostly
    // refused early.
    const auto seed = Octets("03 0e 23621f72993f3f1143ffff000000 04 2b06 0121b010de02 2703 802110 340101 3209 83");
    for (int i = 0; i < 20000; ++i) {
        std::vector<UINT8> body = seed;
        if (rng() % 2 == 0) {
            body.resize(rng() % 40);
            for (UINT8& octet : body) octet = static_cast<UINT8>(rng());
        } else {
            // Up to three single-bit flips, made before the cut: the cut may leave the body empty,
            // and the remainder by its size would then divide by zero.
            for (unsigned flips = rng() % 4; flips > 0; --flips) body[rng() % body.size()] ^= UINT8(1u << (rng() % 8));
            // The + 1 lets the full length occur as well, so the result has 0 to 36 octets.
            body.resize(rng() % (body.size() + 1));
        }
        // Renewed each round so that a SAPI or QoS from one body does not influence the next; the
        // four result bodies are reused.
        PdpCtx_t ctx = Context(0);
        UINT8 rc = 0;
        switch (i % 4) {
        case 0: rc = Process(sm_ProcessActivatePdpCtxAccMsg, accept.get(), &ctx, body); break;
        case 1: rc = Process(sm_ProcessModifyPdpCtxReqMsg, modifyInd.get(), &ctx, body); break;
        case 2: rc = Process(sm_ProcessModifyPdpCtxAccMsg, modifyCnf.get(), &ctx, body); break;
        default: rc = Process(sm_ProcessActivatePdpCtxRejMsg, reject.get(), body); break;
        }
        ASSERT_TRUE(rc == 0 || rc == 96) << i;
    }
}

}  // namespace
