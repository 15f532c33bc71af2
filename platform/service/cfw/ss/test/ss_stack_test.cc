// USSD dialogues over the real "SS" task: the framework and the real stack interface task above
// SS, with MM a recorder the test answers for and the network played as the messages MM hands
// up. What SS sends on the application's behalf is read back by libosmocore's gsm0480 decoder,
// the one an Osmocom network reads it with, and by tshark where libosmocore's reader stops short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <osmocom/gsm/gsm0480.h>
#include <osmocom/gsm/gsm_utils.h>
#include <osmocom/gsm/protocol/gsm_04_80.h>
}

#include "cfw_aom.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_mm_recorded.h"
#include "cfw_on_stack.h"
#include "cfw_ss.h"
#include "cfw_stack_msgs.h"
#include "cos.h"
#include "itf_mm.h"
#include "ss.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"
#include "tshark_peer.h"

namespace {

using cfw_mm_recorded::kStepMs;
using cfw_mm_recorded::TakeAir;
using cfw_on_stack::AwaitEvent;
using cfw_on_stack::Event;
using task_bench::Bytes;

const auto kTasks = cfw_mm_recorded::TasksOver(SXS_TASK_SS, ss_TaskParse);

constexpr u8 kUssdCoding = 0x0F;   // GSM 7-bit alphabet, language unspecified

// MM's answer about the mobile's transaction with PD/TI octet `pdti`.
void Mm(u32 id, u8 pdti) { cfw_mm_recorded::Primitive(SS_MBX, id, pdti); }

// An SS message of the network, as MM hands it up.
void Net(const Bytes& message) { cfw_mm_recorded::Air(SS_MBX, message); }

Bytes Packed(const std::string& text)
{
    Bytes out(GSM0480_USSD_OCTET_STRING_LEN);
    int octets = 0;
    gsm_7bit_encode_n_ussd(out.data(), out.size(), text.c_str(), &octets);
    out.resize(static_cast<size_t>(octets));
    return out;
}

// A network invoke of `operation` in a message of `type` (REGISTER carries the Facility IE with
// its IEI, FACILITY without), the string 7-bit packed.
Bytes NetworkInvoke(u8 pdti, u8 type, u8 invokeId, u8 operation, const std::string& text)
{
    const Bytes string = Packed(text);
    Bytes argument = {0x04, 0x01, kUssdCoding, 0x04, static_cast<u8>(string.size())};
    argument.insert(argument.end(), string.begin(), string.end());
    Bytes component = {0x02, 0x01, invokeId, 0x02, 0x01, operation, 0x30, static_cast<u8>(argument.size())};
    component.insert(component.end(), argument.begin(), argument.end());
    component.insert(component.begin(), {0xA1, static_cast<u8>(component.size())});
    Bytes message = {pdti, type};
    if (type == GSM0480_MTYPE_REGISTER) { message.push_back(GSM0480_IE_FACILITY); }
    message.push_back(static_cast<u8>(component.size()));
    message.insert(message.end(), component.begin(), component.end());
    return message;
}

// The requests the stack interface task received from the framework since the last look.
size_t TakeRequests() { return task_bench::Take(task_bench::Message(API_SS_ACTION_REQ)).size(); }

struct Decoded {
    int result = 0;   // 1 when libosmocore read it
    ss_request request{};
};

Decoded Decode(const Bytes& air)
{
    Decoded d;
    std::memset(&d.request, 0, sizeof d.request);
    d.result = gsm0480_decode_ss_request(reinterpret_cast<const gsm48_hdr*>(air.data()), static_cast<uint16_t>(air.size()),
                                         &d.request);
    return d;
}

// The string of a 612 or 5012 (freed), its option and coding scheme.
struct Text {
    Bytes octets;
    UINT8 option = 0xFF, dcs = 0xFF;
};
Text TakeText(const Event& e)
{
    Text t;
    auto* info = reinterpret_cast<CFW_SS_USSD_IND_INFO*>(static_cast<uintptr_t>(e.p1));
    if (info == nullptr) { return t; }
    t.octets.assign(info->pUsdString, info->pUsdString + info->nStingSize);
    t.option = info->nOption;
    t.dcs = info->nDcs;
    (void)CSW_Free(info);
    return t;
}

TEST(CfwUssdOverSs, TheApplicationsDialogueFromRegisterToRelease)
{
    constexpr UINT16 kUti = 0x21;
    Bytes longest = Packed(std::string(182, '7'));   // 182 characters fill the 160 octets
    Bytes tooLong = longest;
    tooLong.push_back(0x37);
    std::vector<Bytes> registerAir, releaseAir;
    std::vector<u32> primitives;
    size_t refusedRequests = 99, registerRequests = 0;
    UINT32 tooLongResult = 0, otherSim = 0, errorKind4 = 0, release = ~0u;
    bool asked = false, ended = false;
    Text question;
    Event asking{}, endedEvent{};
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = [&] {
        tooLongResult = CFW_SsSendUSSD(tooLong.data(), static_cast<UINT8>(tooLong.size()), 3, kUssdCoding, kUti, CFW_SIM_0);
        task_bench::Sleep(kStepMs);
        refusedRequests = TakeRequests();
        ASSERT_EQ(CFW_SsSendUSSD(longest.data(), 160, 3, kUssdCoding, kUti, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(MM_ESTAB_REQ), 1000).has_value());
        Mm(MM_ESTAB_CNF, 0x0B);
        registerAir = TakeAir();
        registerRequests = TakeRequests();

        // The network asks within the dialogue: the application gets the question, the dialogue stays.
        Net(NetworkInvoke(0x8B, GSM0480_MTYPE_FACILITY, 1, GSM0480_OP_CODE_USS_REQUEST, "Menu?"));
        asked = AwaitEvent(EV_CFW_SS_SEND_USSD_RSP, 1000, &asking);
        question = TakeText(asking);

        // Refused without a word to the stack: the other SIM while this one talks, error kind 4.
        UINT8 error[4] = {34, 0, 0, 0};
        otherSim = CFW_SsSendUSSD(error, 1, 0, 0, kUti, CFW_SIM_1);
        errorKind4 = CFW_SsSendUSSD(error, 4, 0, 0, kUti, CFW_SIM_0);
        task_bench::Sleep(kStepMs);
        refusedRequests += TakeRequests();

        release = CFW_SsSendUSSD(nullptr, 0, 2, 0, kUti, CFW_SIM_0);
        task_bench::Sleep(kStepMs);
        releaseAir = TakeAir(&primitives);
        ended = AwaitEvent(EV_CFW_SS_SEND_USSD_RSP, 1000, &endedEvent);
        EXPECT_EQ(CFW_GetAoCount(CFW_SS_SRV_ID, CFW_SIM_0), 0);
    }, .limit = sim::Seconds(600), .before = cfw_on_stack::StartFramework});

    EXPECT_EQ(tooLongResult, ERR_CFW_INVALID_PARAMETER) << "161 octets";
    EXPECT_EQ(otherSim, ERR_CME_OPERATION_NOT_ALLOWED);
    EXPECT_EQ(errorKind4, ERR_CFW_INVALID_PARAMETER);
    EXPECT_EQ(refusedRequests, 0u);

    EXPECT_EQ(registerRequests, 1u);
    ASSERT_EQ(registerAir.size(), 1u);
    const Bytes& reg = registerAir[0];
    EXPECT_EQ(reg[0], 0x0B) << "the mobile's TI 0";
    // 160 octets need BER's long-form lengths, which libosmocore's gsm0480 reader does not take:
    // tshark reads this one.
    char hex[2 * 160 + 1] = {};
    for (size_t i = 0; i < longest.size(); ++i) { std::snprintf(hex + 2 * i, 3, "%02x", longest[i]); }
    ExpectTsharkReadsTheSame({{"REGISTER with 160 octets", Gsmtap::DtapUplink, reg,
                               {{"gsm_a.dtap.msg_ss_type", "0x3b"}, {"gsm_map.old.Component", "1"}, {"gsm_old.invokeID", "0"},
                                {"gsm_old.localValue", "59"},
                                {"gsm_map.ss.ussd_DataCodingScheme", "0f"}, {"gsm_map.ss.ussd_String", hex}}}});

    EXPECT_TRUE(asked) << "events:" << cfw_on_stack::History();
    EXPECT_EQ(asking.uti, kUti);
    EXPECT_EQ(asking.p2, 256u);
    EXPECT_EQ(question.option, 1);
    EXPECT_EQ(question.dcs, kUssdCoding);
    EXPECT_EQ(question.octets, Packed("Menu?"));

    EXPECT_EQ(release, ERR_SUCCESS);
    EXPECT_EQ(releaseAir, (std::vector<Bytes>{{0x0B, GSM0480_MTYPE_RELEASE_COMPLETE}}));
    EXPECT_EQ(primitives, (std::vector<u32>{MM_RELEASE_REQ}));
    ASSERT_TRUE(ended) << "events:" << cfw_on_stack::History();
    EXPECT_EQ(endedEvent.p1, 0u);
    EXPECT_EQ(endedEvent.p2, 256u);
    EXPECT_EQ(endedEvent.type, 0);
}

// The network's own dialogues: a notification is acknowledged and released without the
// application; a request waits for the application's answer under the dialogue's TI.
TEST(CfwUssdOverSs, NetworkDialoguesAreAnsweredUnderTheirTransaction)
{
    constexpr u8 kNotifyPdti = 0x1B, kRequestPdti = 0x2B;   // network TIs 1 and 2
    constexpr UINT16 kRequestTi = 0x0A;                      // TI 2 with the network's flag, as SS names it
    std::vector<Bytes> notifyAir, answerAir;
    std::vector<u32> notifyPrimitives, endPrimitives;
    bool notified = false, requested = false, ended = false;
    Text notice, question;
    Event notifyEvent{}, requestEvent{}, endedEvent{};
    UINT32 answered = ~0u;
    size_t requestsWhileRinging = 99, notifyRequests = 0;
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = [&] {
        Net(NetworkInvoke(kNotifyPdti, GSM0480_MTYPE_REGISTER, 7, GSM0480_OP_CODE_USS_NOTIFY, "Credit 5"));
        notified = AwaitEvent(EV_CFW_SS_USSD_IND, 1000, &notifyEvent);
        notice = TakeText(notifyEvent);
        task_bench::Sleep(kStepMs);
        notifyAir = TakeAir(&notifyPrimitives);
        notifyRequests = TakeRequests();
        EXPECT_EQ(CFW_GetAoCount(CFW_SS_SRV_ID, CFW_SIM_0), 0);

        Net(NetworkInvoke(kRequestPdti, GSM0480_MTYPE_REGISTER, 5, GSM0480_OP_CODE_USS_REQUEST, "PIN?"));
        requested = AwaitEvent(EV_CFW_SS_USSD_IND, 1000, &requestEvent);
        question = TakeText(requestEvent);
        requestsWhileRinging = TakeRequests();
        (void)TakeAir();
        Bytes pin = Packed("1234");
        answered = CFW_SsSendUSSD(pin.data(), static_cast<UINT8>(pin.size()), 3, kUssdCoding,
                                  kRequestTi, CFW_SIM_0);
        task_bench::Sleep(kStepMs);
        answerAir = TakeAir();
        // The network closes the dialogue without a component.
        Net({kRequestPdti, GSM0480_MTYPE_RELEASE_COMPLETE});
        ended = AwaitEvent(EV_CFW_SS_SEND_USSD_RSP, 1000, &endedEvent);
        (void)TakeAir(&endPrimitives);
        EXPECT_EQ(CFW_GetAoCount(CFW_SS_SRV_ID, CFW_SIM_0), 0);
    }, .limit = sim::Seconds(600), .before = cfw_on_stack::StartFramework});

    ASSERT_TRUE(notified) << "events:" << cfw_on_stack::History();
    EXPECT_EQ(notifyEvent.p2, 256u | 0x09u << 16);
    EXPECT_EQ(notice.option, 0);
    EXPECT_EQ(notice.octets, Packed("Credit 5"));
    // An empty return result for the notification's invoke, then the release, in the network's
    // transaction (TI flag set in our messages).
    ASSERT_EQ(notifyAir.size(), 2u);
    EXPECT_EQ(notifyAir[0][0], 0x9B);
    EXPECT_EQ(notifyAir[0][1], GSM0480_MTYPE_FACILITY);
    EXPECT_EQ(notifyAir[0].at(3), GSM0480_CTYPE_RETURN_RESULT);
    // libosmocore's reader wants a result's sequence, which a notification's result has none of:
    // tshark reads it.
    ExpectTsharkReadsTheSame({{"the notification's result", Gsmtap::DtapUplink, notifyAir[0],
                               {{"gsm_a.dtap.msg_ss_type", "0x3a"}, {"gsm_map.old.Component", "2"}, {"gsm_old.invokeID", "7"}}}});
    EXPECT_EQ(notifyAir[1], (Bytes{0x9B, GSM0480_MTYPE_RELEASE_COMPLETE}));
    EXPECT_EQ(notifyPrimitives, (std::vector<u32>{MM_ESTAB_IND, MM_RELEASE_REQ}));
    EXPECT_EQ(notifyRequests, 2u);

    ASSERT_TRUE(requested) << "events:" << cfw_on_stack::History();
    EXPECT_EQ(requestEvent.p2, 256u | kRequestTi << 16);
    EXPECT_EQ(question.option, 1);
    EXPECT_EQ(question.octets, Packed("PIN?"));
    EXPECT_EQ(requestsWhileRinging, 0u) << "the request waits for the application";
    EXPECT_EQ(answered, ERR_SUCCESS);
    ASSERT_EQ(answerAir.size(), 1u);
    EXPECT_EQ(answerAir[0][0], 0xAB);
    EXPECT_EQ(answerAir[0][1], GSM0480_MTYPE_FACILITY);
    EXPECT_EQ(answerAir[0].at(3), GSM0480_CTYPE_RETURN_RESULT);
    const Decoded answer = Decode(answerAir[0]);
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.request.invoke_id, 5);
    EXPECT_EQ(answer.request.opcode, GSM0480_OP_CODE_USS_REQUEST);
    EXPECT_EQ(answer.request.ussd_data_dcs, kUssdCoding);
    EXPECT_STREQ(reinterpret_cast<const char*>(answer.request.ussd_text), "1234");

    ASSERT_TRUE(ended) << "events:" << cfw_on_stack::History();
    // A release without content: the dialogue's operation and code, 34, of the network.
    EXPECT_EQ(endedEvent.uti, kRequestTi);
    EXPECT_EQ(endedEvent.p1, GSM0480_OP_CODE_USS_REQUEST | 256u << 16);
    EXPECT_EQ(endedEvent.p2, 34u);
    EXPECT_EQ(endedEvent.type, 0xFB);
    EXPECT_EQ(endPrimitives, (std::vector<u32>{MM_RELEASE_REQ}));
}

}  // namespace
