// Terminal responses to the proactive commands the application answers (TS 102 223 6.8): the
// command details the card sent, the device identities, the general result, and the objects the
// command's answer carries.
#include "cfw_errors.h"
#include "cfw_sim_core.h"
#include "sat_builders.h"
#include "sat_parse.h"
#include "sat_internal.h"
#include "sim_core_internal.h"

namespace sat {
namespace {

constexpr UINT32 kNoMemory = CFW_SAT_ERR_NO_MEMORY;
constexpr UINT32 kNoAnswerForm = CFW_SAT_ERR_MALFORMED;
constexpr UINT8 kTextTag = 0x0D, kItemTag = 0x90, kDurationTag = 0x84;

// The stored record of the command answered, when the last accepted command is of that type.
const CFW_SAT_BASE_RSP* Stored(UINT8 type, CFW_SIM_ID sim)
{
    SIM_SAT_PARAM* sat = nullptr;
    if (CFW_CfgSimGetSatParam(&sat, sim) != ERR_SUCCESS) { return nullptr; }
    const auto* r = static_cast<const CFW_SAT_BASE_RSP*>(type == CFW_SAT_SETUP_MENU ? sat->pSetupMenu : sat->pSatComData);
    return r != nullptr && r->nComID == type ? r : nullptr;
}

UINT8 LastQualifier(CFW_SIM_ID sim)
{
    SIM_SAT_PARAM* sat = nullptr;
    return CFW_CfgSimGetSatParam(&sat, sim) == ERR_SUCCESS ? sat->nCmdQualifier : 0;
}

// 81 03 number type qualifier 82 02 82 81 83 01 result: the number the card gave the last
// command of this type.
void Head(Message& m, const Request& req, UINT8 qualifier, CFW_SIM_ID sim)
{
    const UINT8 type = req.cmdType;
    const UINT8 number = type >= 1 && type <= CFW_SAT_TYPE_ROWS ? nCommondNum[type - 1][sim] : 0;
    const UINT8 head[] = {0x81, 0x03, number, type, qualifier, 0x82, 0x02, 0x82, 0x81, 0x83, 0x01, req.status};
    m.Put(head, sizeof head);
}

// A text string object: the coding scheme, then the text.
void Text(Message& m, UINT8 scheme, const UINT8* text, UINT32 n)
{
    Message body;
    body.Put(scheme);
    body.Put(text, n);
    m.Object(kTextTag, body);
}

// SEND USSD's answer text: the network's coding scheme (cell broadcast style, TS 23.038 5)
// given in the scheme a text string object takes.
UINT8 UssdScheme(UINT8 dcs)
{
    if (dcs <= 0x10 || (dcs >= 0x20 && dcs <= 0x3F)) { return 0x00; }
    if (dcs == 0x11) { return 0x08; }
    if (dcs >= 0x40 && dcs <= 0x7F) { return dcs & 0x3F; }
    return dcs;
}

// The IMEI as a mobile identity (TS 24.008 10.5.1.4) from its ASCII digits; the check digit
// goes as 0.
void Imei(Message& m, const UINT8* digits, UINT32 n)
{
    UINT8 d[16]{};
    n = n > 16 ? 16 : n;
    for (UINT32 i = 0; i < n; ++i) { d[i] = static_cast<UINT8>(digits[i] - '0') & 0x0F; }
    if (n == 15) { d[14] = 0; }
    m.Put(0x14);
    m.Put(0x08);
    m.Put(static_cast<UINT8>(d[0] << 4 | (n % 2 != 0 ? 0x0A : 0x02)));
    for (UINT32 i = 1; i < 15; i += 2) {
        const UINT8 high = i + 1 < n ? d[i + 1] : 0x0F;
        m.Put(static_cast<UINT8>(high << 4 | d[i]));
    }
}

UINT32 LocalInformation(Message& m, const Request& req, CFW_SIM_ID sim)
{
    const UINT8 qualifier = LastQualifier(sim);
    Head(m, req, qualifier, sim);
    const UINT8* in = req.input;
    auto fixed = [&](UINT8 tag, UINT8 length) {
        m.Put(tag);
        m.Put(length);
        for (UINT8 i = 0; i < length; ++i) { m.Put(i < req.inputLen ? in[i] : 0); }
    };
    switch (qualifier) {
    case 0: {   // location: MCC, MNC digits (third 0x0F when absent), LAC, cell identity
        if (req.inputLen < 10) { return ERR_CFW_INVALID_PARAMETER; }
        const UINT8 loci[] = {0x93, 0x07, static_cast<UINT8>(in[1] << 4 | in[0]), static_cast<UINT8>(in[5] << 4 | in[2]),
                              static_cast<UINT8>(in[4] << 4 | in[3]), in[7], in[6], in[9], in[8]};
        m.Put(loci, sizeof loci);
        return 0;
    }
    case 1: Imei(m, in, req.inputLen); return 0;
    case 2: fixed(0x96, 0x10); return 0;
    case 3: fixed(0xA6, 0x07); return 0;
    case 4: fixed(0xAD, 0x02); return 0;
    case 5: fixed(0xAE, 0x02); return 0;
    default: return 0;
    }
}

}  // namespace

UINT32 BuildTerminalResponse(const Request& req, CFW_SIM_ID sim, Message& m)
{
    const bool hasInput = req.inputLen > 0;
    switch (req.cmdType) {
    case CFW_SAT_POLL_INTERVAL: {
        const auto* poll = reinterpret_cast<const CFW_SAT_POLL_INTERVAL_RSP*>(Stored(req.cmdType, sim));
        if (poll == nullptr) { return kNoMemory; }
        Head(m, req, poll->nComQualifier, sim);
        const UINT8 duration[] = {kDurationTag, 0x02, poll->nTimeUnit, poll->nTimeInterval};
        m.Put(duration, sizeof duration);
        return 0;
    }
    case CFW_SAT_SEND_USSD:
        Head(m, req, 0, sim);
        if (req.status < 0x10 && hasInput) { Text(m, UssdScheme(req.input[0]), req.input + 1, req.inputLen - 1u); }
        return 0;
    case CFW_SAT_GET_INKEY:
    case CFW_SAT_GET_INPUT: {
        const CFW_SAT_BASE_RSP* r = Stored(req.cmdType, sim);
        if (r == nullptr) { return kNoMemory; }
        Head(m, req, r->nComQualifier, sim);
        if (hasInput) { Text(m, req.input[0], req.input + 1, req.inputLen - 1u); }
        return 0;
    }
    case CFW_SAT_SELECT_ITEM: {
        const CFW_SAT_BASE_RSP* r = Stored(req.cmdType, sim);
        if (r == nullptr) { return kNoAnswerForm; }
        Head(m, req, r->nComQualifier, sim);
        if (req.status == CFW_SAT_RESULT_OK) {
            const UINT8 item[] = {kItemTag, 0x01, req.itemId};
            m.Put(item, sizeof item);
        }
        return 0;
    }
    case CFW_SAT_PROVIDE_LOCAL_INFO:
        return LocalInformation(m, req, sim);
    case CFW_SAT_GET_READER_STATUS: {
        const UINT8 qualifier = LastQualifier(sim);
        if (qualifier > 1) { return kNoAnswerForm; }
        Head(m, req, qualifier, sim);
        // The card reader status travels as the input length.
        const UINT8 status[] = {0xA0, 0x01, req.inputLen};
        m.Put(status, sizeof status);
        return 0;
    }
    case CFW_SAT_WHOLE_RESPONSE:
        m.Put(req.input, req.inputLen);
        return 0;
    default: {
        // The stored details, echoed as received, naming the type answered.
        if (CommandDetails[sim][3] != req.cmdType) {
            sxs_fprintf(cfw_sim::kTrace, "SAT: answer to type %u, last fetched %u", req.cmdType, CommandDetails[sim][3]);
            CommandDetails[sim][3] = req.cmdType;
        }
        UINT8 response[kCommonResponseLength];
        m.Put(response, CreateTerminalResponse(response, req.status, sim));
        return 0;
    }
    }
}

}  // namespace sat
