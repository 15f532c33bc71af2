// Envelopes to the card (TS 102 223 7, TS 31.111 7): menu selection, SMS-PP data download, call
// control, event download and timer expiration, built from the caller's input.
#include "cfw_errors.h"
#include "sat_builders.h"

UINT32 gSATTimerValue[CFW_SAT_TIMERS][CFW_SIM_COUNT];

namespace sat {
namespace {

constexpr UINT8 kMenuSelectionTag = 0xD3, kSmsPpTag = 0xD1, kCallControlTag = 0xD4;
// Device identities of envelopes: from the terminal, or (SMS-PP) the network, to the card.
constexpr UINT8 kFromTerminal[] = {0x82, 0x02, 0x82, 0x81};
constexpr UINT8 kFromNetwork[] = {0x82, 0x02, 0x83, 0x81};
// SMS-PP download's input: address length, up to 11 address octets, TPDU length, the TPDU.
constexpr UINT8 kMaxAddress = 11, kTpduLengthAt = 12, kTpduAt = 13;

UINT32 SmsPpDownload(const Request& req, Message& m)
{
    const UINT8* in = req.input;
    if (req.inputLen < kTpduAt || in[0] > kMaxAddress || kTpduAt + in[kTpduLengthAt] > req.inputLen) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    Message body;
    body.Put(kFromNetwork, sizeof kFromNetwork);
    if (in[0] != 0) {
        Message address;
        address.Put(in + 1, in[0]);
        body.Object(0x06, address);
    }
    if (in[kTpduLengthAt] != 0) {
        Message tpdu;
        tpdu.Put(in + kTpduAt, in[kTpduLengthAt]);
        body.Object(0x0B, tpdu);
    }
    m.Object(kSmsPpTag, body);
    return 0;
}

}  // namespace

bool IsEnvelope(UINT8 cmdType)
{
    return cmdType == CFW_SAT_SMSPP_DOWNLOAD || cmdType == CFW_SAT_MENU_SELECTION || cmdType == CFW_SAT_CALL_CONTROL ||
           cmdType == CFW_SAT_EVENT_DOWNLOAD || cmdType == CFW_SAT_TIMER_EXPIRATION || cmdType == CFW_SAT_WHOLE_ENVELOPE;
}

UINT32 BuildEnvelope(const Request& req, CFW_SIM_ID sim, Message& m)
{
    m.envelope = true;
    switch (req.cmdType) {
    case CFW_SAT_SMSPP_DOWNLOAD:
        return SmsPpDownload(req, m);
    case CFW_SAT_MENU_SELECTION: {
        // From the keypad (0x01) to the card.
        const UINT8 fromKeypad[] = {0x82, 0x02, 0x01, 0x81};
        Message body;
        body.Put(fromKeypad, sizeof fromKeypad);
        body.Put(0x90);
        body.Put(0x01);
        body.Put(req.itemId);
        // Any input asks for help on the item (TS 102 223 8.21).
        if (req.inputLen != 0) {
            body.Put(0x15);
            body.Put(0x00);
        }
        m.Object(kMenuSelectionTag, body);
        return 0;
    }
    case CFW_SAT_CALL_CONTROL: {
        Message body;
        body.Put(kFromTerminal, sizeof kFromTerminal);
        body.Put(req.input, req.inputLen);
        m.Object(kCallControlTag, body);
        return 0;
    }
    case CFW_SAT_EVENT_DOWNLOAD: {
        // User activity (event 04) from the terminal.
        const UINT8 event[] = {0xD6, 0x07, 0x19, 0x01, 0x04, 0x82, 0x02, 0x82, 0x81};
        m.Put(event, sizeof event);
        return 0;
    }
    case CFW_SAT_TIMER_EXPIRATION: {
        UINT8 expiry[] = {0xD7, 0x0C, 0x82, 0x02, 0x82, 0x81, 0xA4, 0x01, 0x01, 0xA5, 0x03, 0x00, 0x00, 0x00};
        (void)_SetTimerExpirationDownloadData(expiry, req.inputLen > 0 ? req.input[0] : 0, sim);
        m.Put(expiry, sizeof expiry);
        return 0;
    }
    default:   // a whole envelope
        m.Put(req.input, req.inputLen);
        return 0;
    }
}

UINT32 Build(const Request& req, CFW_SIM_ID sim, Message& out)
{
    const UINT32 rc = IsEnvelope(req.cmdType) ? BuildEnvelope(req, sim, out) : BuildTerminalResponse(req, sim, out);
    if (rc != 0) { return rc; }
    return out.Fits() ? 0 : ERR_CFW_INVALID_PARAMETER;
}

}  // namespace sat

extern "C" UINT32 _SetTimerExpirationDownloadData(UINT8* pData, UINT32 nID, CFW_SIM_ID nSimID)
{
    if (pData == nullptr) { return 0; }
    pData[8] = static_cast<UINT8>(nID);
    // Only timers 1 to 8 keep a value.
    const UINT32 value = nID >= 1 && nID <= CFW_SAT_TIMERS && nSimID < CFW_SIM_COUNT ? gSATTimerValue[nID - 1][nSimID] : 0;
    pData[11] = static_cast<UINT8>(value >> 16);
    pData[12] = static_cast<UINT8>(value >> 8);
    pData[13] = static_cast<UINT8>(value);
    return 0;
}
