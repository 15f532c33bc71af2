// The booted image camped on a scripted cell for hours of simulated time, run as fast as the host
// goes: layer 1 reads the block of its paging group in every paging period, across hyperframe
// wraps where the cell's BS_PA_MFRMS divides the 53,248 multiframes of a hyperframe and where it
// does not (there the multiframe index modulo BS_PA_MFRMS jumps at the wrap), with the cell's
// system information changing BS_PA_MFRMS between the wraps; every simulated hour the kernel's
// heaps, pools and mailboxes hold what they held after the first settled hour, and the module never
// restarts. The cell's network answers on its side of the air: the module's periodic location
// updating on the cell's T3212 (counted against the timer), a page every hour that the module
// answers, followed by a short message on SAPI 3 that it acknowledges before the release, and a
// short message every hour that the application sends through the SDK, which the network takes
// (CP-ACK, RP-ACK) and checks as it arrived: centre, number and text; and a call every hour that
// the application dials, which the network moves to a traffic channel (ASSIGNMENT COMMAND on the
// SDCCH, the module's ASSIGNMENT COMPLETE on the FACCH) and connects there; speech frames go both
// ways until the application clears the call after a while, on the FACCH as is the channel's
// release: the module's frames decode as good full-rate frames at the cell, and the cell's
// frames of a known pattern reach the module's voice path as sent.
//
// HX_SIMULATED_DAY_HOURS sets the simulated hours (4 by default, two wraps; 24 for the day, seven).
// HX_SIMULATED_DAY_TRACE=M,N,... turns the trace modules M, N, ... on at all levels and writes what
// the reader saw to simulated_day_trace.txt in the working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
#include <osmocom/gsm/protocol/gsm_08_58.h>
}

#include "hal_speech.h"
#include "home_cell.h"
#include "host_commands.h"
#include "kernel_memory.h"
#include "l1_cell_network.h"
#include "pal_drivers.h"
#include "scripted_ccch.h"
#include "scripted_cell.h"
#include "sdk_itf.h"
#include "sim/models/battery_model.h"
#include "sim/models/sim_card.h"
#include "system_boot.h"
#include "traffic_channel.h"

namespace {

constexpr std::uint32_t kHyperframe = 2715648;
constexpr std::uint32_t kMultiframe = 51;
constexpr sim::Time kFrame = sim::kUnitsPerSecond * 60 / 13000;   // 4.615 ms
constexpr sim::Time kHour = sim::Seconds(3600);
// The cell's frame number at the start: its first wrap comes this many frames into the run, once
// the module has found the cell and camped.
constexpr std::uint32_t kFramesBeforeFirstWrap = 51 * 1600;   // 6.3 minutes
constexpr sim::Time kCamped = sim::Seconds(120);               // from power-on, with margin
// After a change of the system information, the module reads the new BS_PA_MFRMS from the BCCH
// within this time; its blocks are not counted meanwhile.
constexpr sim::Time kSettle = sim::Seconds(120);
// An ordinary card of 262-01 (not the test network's 001-01: a test card makes the module read
// every paging block after each connection). Its IMSI ends in 004: IMSI mod 1000 = 4.
constexpr unsigned kImsiMod1000 = 4;
constexpr const char* kImsi = "262010000000004";
// The cell's periodic updating timer, in decihours (6 minutes each).
constexpr unsigned kT3212Decihours = 1;
constexpr sim::Time kT3212 = sim::Seconds(360) * kT3212Decihours;
// The channel the network assigns: SDCCH/8 sub-channel 1 on the BCCH carrier's timeslot 1, the
// cell's BCC as training sequence.
constexpr std::uint16_t kArfcn = 871;
constexpr l1_standin::Dedicated kSdcch {0x48, 1, 1, 2, kArfcn, 0};
// The calls' traffic channel: TCH/F on the carrier's timeslot 2.
constexpr unsigned kTchTimeslot = 2;
// After a connection's release the module is back on its paging blocks within this time; its
// blocks are not counted from its first access burst until then.
constexpr sim::Time kBackToIdle = sim::Seconds(10);
// CHANNEL RELEASE, normal event.
const std::vector<std::uint8_t> kChannelRelease {0x06, 0x0D, 0x00};
// CP-DATA of the network's transaction 0 with an RP-DATA from the service centre +1234 holding an
// SMS-DELIVER from 1234: "hello" in the default alphabet.
const std::vector<std::uint8_t> kDeliver {0x09, 0x01, 28,
                                          0x01, 0x2A, 0x03, 0x91, 0x21, 0x43, 0x00, 20,
                                          0x04, 0x04, 0x81, 0x21, 0x43, 0x00, 0x00, 0x62, 0x21, 0x61, 0x81, 0x00, 0x00, 0x00,
                                          0x05, 0xE8, 0x32, 0x9B, 0xFD, 0x06};
// A connection whose release the network has not seen after this long has failed.
constexpr sim::Time kConnectionLimit = sim::Seconds(60);
// The application's short message of each hour: sent this many minutes after its start (past the
// page of the 20th minute), through the centre it set, to this number.
constexpr unsigned kMoMinute = 40;
constexpr const char* kCentre = "+4912340";
constexpr const char* kMoNumber = "1002";
std::string MoText(unsigned hour) { return "hour " + std::to_string(hour) + " from the module, all is well"; }
// The application's call of each hour: dialled this many minutes after its start, held for
// kCallHold once connected and cleared by the application.
constexpr unsigned kCallMinute = 50;
constexpr const char* kCallNumber = "1003";
constexpr std::uint32_t kCallHoldMs = 10 * 1000;
// A FACCH block on a TCH/F: eight bursts, one a frame.
constexpr sim::Time kFacchBlock = 8 * kFrame;

// SI1 to SI4 of a cell of 262-01, LAC 0x04D2 (the card's location area), in TC order: a combined
// CCCH with BS_AG_BLKS_RES 1 (paging in the blocks at frames 12 and 16), no IMSI attach, periodic
// updating every kT3212Decihours, and `paMfrms` multiframes between a group's paging blocks.
std::vector<sim::test::L2Block> SystemInformation(unsigned paMfrms)
{
    return system_test::HomeCellSystemInformation(paMfrms, "62f210", kT3212Decihours);
}

// The paging block of the card's group: in the multiframes whose index modulo BS_PA_MFRMS is
// `multiframe`, starting at frame `start` of the 51-multiframe.
struct OwnBlock {
    std::uint32_t multiframe;
    std::uint32_t start;
};
OwnBlock OwnBlockFor(unsigned paMfrms)
{
    constexpr unsigned kBlocksPerMultiframe = 2;   // combined CCCH, one block reserved for access grants
    const unsigned group = kImsiMod1000 % (kBlocksPerMultiframe * paMfrms);
    return {group / kBlocksPerMultiframe, sim::test::kCcchBlockStart[1 + group % kBlocksPerMultiframe]};
}

// The card of subscriber 1004 (no PIN) made an ordinary card of 262-01, updated in the cell's
// location area with a TMSI, so that nothing needs registering at power-on.
sim::SimCardDescription UpdatedCard()
{
    std::ifstream file(HX41_SOURCE_DIR "/scripts/network/subscriber_1004_card.json");
    std::stringstream text;
    text << file.rdbuf();
    std::string json = text.str();
    const auto replaceAll = [&json](const std::string& from, const std::string& to) {
        for (std::size_t at; (at = json.find(from)) != std::string::npos;) { json.replace(at, from.size(), to); }
    };
    replaceAll("08 09 10 10 00 00 00 00 40", "08 29 26 10 00 00 00 00 40");
    replaceAll("00 F1 10 00 00", "62 F2 10 00 00");   // the location areas of LOCI and PS LOCI
    replaceAll("FF FF FF FF 62 F2 10 00 00 FF 01", "12 34 56 78 62 F2 10 04 D2 FF 00");
    // The short message parameters the user may change, as on an ordinary card.
    replaceAll("\"recordLength\": 40,\n          \"records\": [\n            \"\"\n          ],\n          \"read\": \"pin1\"\n",
               "\"recordLength\": 40,\n          \"records\": [\n            \"\"\n          ],\n          \"read\": \"pin1\", \"update\": \"pin1\"\n");
    sim::SimCardDescription card;
    std::string error;
    EXPECT_TRUE(sim::ParseSimCardDescription(json, card, error)) << error;
    return card;
}

// The application on the module for the day, entered with the SDK's table: a task of its own
// that sets the service centre a minute after power-on, sends MoText(hour) to kMoNumber kMoMinute
// minutes into each hour of its own, and frees every event the firmware sends it, as an
// application must.
namespace day_app {

const T_INTERFACE_VTBL_TAG* itf = nullptr;
HANDLE task = 0;
unsigned minutes = 0;
unsigned refused = 0;   // sends and dials the SDK refused at once
unsigned sentReports = 0;
unsigned callsConnected = 0;
unsigned callsNotConnected = 0;
unsigned callsCleared = 0;

void HangUp(void*)
{
    if (!itf->CALL_HangUp()) { ++refused; }
}

void OnMinute(void*)
{
    if (++minutes == 1) {
        // The card has started long since.
        char centre[24];
        std::snprintf(centre, sizeof centre, "%s", kCentre);
        SMS_Server_Center_Info_t info {centre, SMS_NUMBER_TYPE_INTERNATIONAL};
        if (!itf->SMS_SetFormat(SMS_FORMAT_TEXT, SIM0) || !itf->SMS_SetServerCenterInfo(&info)) { ++refused; }
    }
    if (minutes % 60 == kMoMinute) {
        const std::string text = MoText(minutes / 60);
        if (!itf->SMS_SendMessage(kMoNumber, reinterpret_cast<const std::uint8_t*>(text.data()),
                                  static_cast<std::uint8_t>(text.size()), SIM0)) {
            ++refused;
        }
    }
    if (minutes % 60 == kCallMinute && !itf->CALL_Dial(kCallNumber)) { ++refused; }
    (void)itf->OS_StartCallbackTimer(task, 60 * 1000, OnMinute, nullptr);
}

void Task(void*)
{
    for (;;) {
        API_Event_t* event = nullptr;
        if (!itf->OS_WaitEvent(task, reinterpret_cast<void**>(&event), OS_TIME_OUT_WAIT_FOREVER) || event == nullptr) { continue; }
        if (event->id == API_EVENT_ID_POWER_ON) { (void)itf->OS_StartCallbackTimer(task, 60 * 1000, OnMinute, nullptr); }
        if (event->id == API_EVENT_ID_SMS_SENT) { ++sentReports; }
        if (event->id == API_EVENT_ID_CALL_DIAL && event->param1 == 1) {
            ++callsConnected;
            (void)itf->OS_StartCallbackTimer(task, kCallHoldMs, HangUp, nullptr);
        } else if (event->id == API_EVENT_ID_CALL_DIAL) {
            ++callsNotConnected;
        }
        if (event->id == API_EVENT_ID_CALL_HANGUP && event->param1 == 0) { ++callsCleared; }
        itf->OS_Free(event->pParam1);
        itf->OS_Free(event->pParam2);
        itf->OS_Free(event);
    }
}

void Entry(const void* table)
{
    itf = static_cast<const T_INTERFACE_VTBL_TAG*>(table);
    minutes = refused = sentReports = callsConnected = callsNotConnected = callsCleared = 0;
    task = itf->OS_CreateTask(Task, nullptr, nullptr, 2048, 0, OS_CREATE_DEFAULT, 0, "day application");
    itf->OS_SetUserMainHandle(&task);
}

}  // namespace day_app

// The voice path's side of layer 1: every good downlink speech frame layer 1 hands the speech
// FIFO (in codec bit order), passed on to the FIFO the board registered.
namespace voice_path {

std::vector<std::vector<std::uint8_t>> heard;
constexpr unsigned kFullRateBits = 260;

void Fifo(const HAL_SPEECH_DEC_IN_T* rx, HAL_SPEECH_ENC_OUT_T* tx)
{
    if (rx->bfi == 0) {
        std::vector<std::uint8_t> bits(kFullRateBits);
        for (unsigned i = 0; i < kFullRateBits; ++i) {
            bits[i] = static_cast<std::uint8_t>((rx->decInBuf[i / 16] >> (i % 16)) & 1u);
        }
        heard.push_back(std::move(bits));
    }
    hal_SpeechPushRxPopTx(rx, tx);
}

}  // namespace voice_path

// A short message as the network's side of the air took it from the module: the RP-DATA's
// destination (the centre) and the SMS-SUBMIT's number and text.
struct MoMessage {
    sim::Time at;
    std::string centre, number, text;
};

// The digits of a number in semi-octets (F as the filler), with a + when its type is international.
std::string Digits(std::uint8_t type, const std::uint8_t* bcd, std::size_t octets, std::size_t digits)
{
    std::string out = (type & 0x70) == 0x10 ? "+" : "";
    for (std::size_t i = 0; i < octets * 2 && i < digits; ++i) {
        const unsigned d = i % 2 == 0 ? bcd[i / 2] & 0x0F : bcd[i / 2] >> 4;
        if (d == 0x0F) { break; }
        out += static_cast<char>(d < 10 ? '0' + d : "*#abc"[d - 10]);
    }
    return out;
}

// The RP-DATA from the module in a CP-DATA's user data (from its message type on), or nothing
// when it is no well-formed RP-DATA holding an SMS-SUBMIT in the default alphabet.
std::optional<MoMessage> ParseRpData(const std::vector<std::uint8_t>& rp, sim::Time at)
{
    // RP-DATA: type 0, reference, originator address (empty), destination address, user data.
    if (rp.size() < 4 || (rp[0] & 0x07) != 0x00 || rp[2] != 0) { return std::nullopt; }
    std::size_t i = 3;
    const std::size_t daLength = rp[i++];
    if (daLength < 1 || i + daLength >= rp.size()) { return std::nullopt; }
    MoMessage m {at, Digits(rp[i], &rp[i + 1], daLength - 1, 2 * (daLength - 1)), "", ""};
    i += daLength;
    const std::size_t tpduLength = rp[i++];
    if (i + tpduLength != rp.size() || tpduLength < 7) { return std::nullopt; }
    const std::uint8_t* tp = &rp[i];
    // SMS-SUBMIT: first octet, reference, destination (digits, type, semi-octets), PID, DCS,
    // validity period as the first octet says, user data length in septets, user data.
    if ((tp[0] & 0x03) != 0x01) { return std::nullopt; }
    std::size_t j = 2;
    const std::size_t digits = tp[j];
    m.number = Digits(tp[j + 1], &tp[j + 2], (digits + 1) / 2, digits);
    j += 2 + (digits + 1) / 2;
    if (j + 3 > tpduLength || tp[j + 1] != 0x00) { return std::nullopt; }
    const unsigned vpf = (tp[0] >> 3) & 0x03;
    j += 2 + (vpf == 0 ? 0 : vpf == 2 ? 1 : 7);
    if (j >= tpduLength) { return std::nullopt; }
    const std::uint8_t septets = tp[j++];
    if (j + (septets * 7 + 7) / 8 != tpduLength) { return std::nullopt; }
    std::array<char, 200> text {};
    gsm_7bit_decode_n(text.data(), text.size(), tp + j, septets);
    m.text = text.data();
    return m;
}

// The cell's network above its data link: what the MSC would answer. A location updating request
// is accepted and the channel released; a paging response ends the page and the channel is
// released; a page set due goes into the CCCH blocks the module reads until it accesses the cell.
class DayNetwork final : public sim::BurstSink {
public:
    struct Update {
        sim::Time at;        // the connection's first access burst
        unsigned type;       // 0 normal, 1 periodic, 2 IMSI attach
    };
    struct Connection {
        sim::Time from, to;
        bool released;       // the module's DISC reached the network
        bool restartsT3212;  // the module got a message above RR in it
        bool update;         // a location updating
    };

    explicit DayNetwork(sim::test::ScriptedCell& cell) : cell_(cell, kSdcch), traffic_(cell, cell_, kTchTimeslot)
    {
        cell_.Network().AssignOnAccess(kSdcch);
    }

    l1_air::CellNetwork& Cell() { return cell_; }
    void PageTheModule() { page_ = PageState::Due; }
    bool PageInCcch() const { return page_ == PageState::Due; }
    // No connection now, none for `quiet`, and no page on its way.
    bool Quiet(sim::Time now, sim::Time quiet) const
    {
        return !open_ && page_ == PageState::None && (connections_.empty() || connections_.back().to + quiet <= now);
    }

    void Receive(const sim::ModulatedBurst& burst) override
    {
        const sim::Time now = sim::Chip::Current().Now();
        if (open_ && now - from_ > kConnectionLimit) { Close(now, false); }
        if (burst.access && !open_) {
            // A new connection: the old link's state is gone, and the module is off the last
            // call's traffic channel.
            traffic_.Stop();
            cell_.Link().Reopen();
            seen_ = cell_.Link().Events().size();
            open_ = true;
            from_ = now;
            if (page_ == PageState::Due) { page_ = PageState::Accessed; }
        }
        if (!traffic_.Receive(burst)) { cell_.Receive(burst); }
        Answer(now);
    }

    const std::vector<Update>& Updates() const { return updates_; }
    const std::vector<Connection>& Connections() const { return connections_; }
    unsigned PagesAnswered() const { return pagesAnswered_; }
    unsigned ShortMessagesDelivered() const { return delivered_; }
    const std::vector<MoMessage>& ShortMessagesSent() const { return sent_; }
    struct Call {
        // The SETUP, the ASSIGNMENT COMPLETE on the traffic channel, the CONNECT ACKNOWLEDGE, the
        // DISCONNECT.
        sim::Time setup, assigned, connected, cleared;
        std::string number;
    };
    const std::vector<Call>& Calls() const { return calls_; }
    const system_test::TrafficChannel& Traffic() const { return traffic_; }
    const std::vector<std::string>& Unexpected() const { return unexpected_; }

private:
    enum class PageState : std::uint8_t { None, Due, Accessed };

    void Answer(sim::Time now)
    {
        auto& events = cell_.Link().Events();
        for (; seen_ < events.size(); ++seen_) {
            const lapdm_net::NetEvent e = events[seen_];
            if (e.rslType == RSL_MT_REL_IND && e.sapi == 0) { Close(now, true); }
            if (e.rslType == RSL_MT_EST_CONF && e.sapi == 3) {
                // The page's short message on SAPI 3.
                cell_.Link().Send(3, kDeliver);
                aboveRr_ = true;
            }
            if (e.rslType == RSL_MT_DATA_IND && e.sapi == 3 && e.l3.size() >= 2 && (e.l3[0] & 0x0F) == 0x09) {
                ShortMessageTransfer(now, e.l3);
                continue;
            }
            if (e.rslType == RSL_MT_DATA_IND && e.sapi == 0 && e.l3.size() >= 2 && (e.l3[0] & 0x0F) == 0x03) {
                CallControl(now, e.l3);
                continue;
            }
            if (e.rslType == RSL_MT_DATA_IND && e.sapi == 0 && e.l3.size() >= 2 && e.l3[0] == 0x06) {
                RadioResources(now, e.l3);
                continue;
            }
            if (e.rslType != RSL_MT_EST_IND || e.sapi != 0 || e.l3.size() < 2) { continue; }
            const std::uint8_t pd = e.l3[0] & 0x0F;
            const std::uint8_t type = e.l3[1] & 0x3F;
            if (pd == 0x05 && type == 0x08 && e.l3.size() > 2) {
                updates_.push_back({from_, e.l3[2] & 0x03u});
                cell_.Link().Send(0, {0x05, 0x02, 0x62, 0xF2, 0x10, 0x04, 0xD2});   // LOCATION UPDATING ACCEPT
                aboveRr_ = update_ = true;
            } else if (pd == 0x05 && type == 0x24) {
                // CM SERVICE REQUEST: accepted; the module goes on with its transfer.
                cell_.Link().Send(0, {0x05, 0x21});
                aboveRr_ = true;
                continue;
            } else if (pd == 0x06 && type == 0x27) {
                ++pagesAnswered_;
                page_ = PageState::None;
                cell_.Link().Establish(3);
                continue;
            } else {
                Unexpected("initial message", e.l3);
            }
            cell_.Link().Send(0, kChannelRelease);
        }
    }
    // A CP message on SAPI 3. The network's own transaction (TI flag 1 from the module): the
    // module's RP-ACK to the page's message, answered with the CP-ACK and the release. The
    // module's transaction: its RP-DATA taken (CP-ACK, then RP-ACK), and its CP-ACK of that ends
    // the connection.
    void ShortMessageTransfer(sim::Time now, const std::vector<std::uint8_t>& cp)
    {
        const bool moduleOriginated = (cp[0] & 0x80) == 0;
        const std::uint8_t ours = static_cast<std::uint8_t>((cp[0] & 0x70) | (moduleOriginated ? 0x80 : 0x00) | 0x09);
        if (!moduleOriginated && cp[1] == 0x01 && cp.size() >= 4) {
            if ((cp[3] & 0x07) == 0x02) { ++delivered_; } else { Unexpected("short message answer", cp); }
            cell_.Link().Send(3, {ours, 0x04});
            cell_.Link().Send(0, kChannelRelease);
        } else if (moduleOriginated && cp[1] == 0x01 && cp.size() >= 5 && cp[2] + 3u == cp.size()) {
            const std::vector<std::uint8_t> rp(cp.begin() + 3, cp.end());
            if (const auto m = ParseRpData(rp, now)) { sent_.push_back(*m); } else { Unexpected("RP-DATA", cp); }
            cell_.Link().Send(3, {ours, 0x04});
            cell_.Link().Send(3, {ours, 0x01, 0x02, 0x03, rp[1]});   // RP-ACK
        } else if (moduleOriginated && cp[1] == 0x04) {
            if (sent_.size() > acknowledged_) {
                ++acknowledged_;
                cell_.Link().Send(0, kChannelRelease);
            }
        } else if (cp[1] != 0x04) {
            Unexpected("CP message", cp);
        }
    }
    // A call the module sets up: proceeding, and assigned the traffic channel at once; on the
    // module's ASSIGNMENT COMPLETE there (on the FACCH) alerting and connected; the module's
    // DISCONNECT answered with the RELEASE, and its RELEASE COMPLETE ends the connection.
    void CallControl(sim::Time now, const std::vector<std::uint8_t>& cc)
    {
        const std::uint8_t ours = static_cast<std::uint8_t>(((cc[0] ^ 0x80) & 0xF0) | 0x03);
        switch (cc[1] & 0x3F) {
        case 0x05: {   // SETUP: the called party's number in its element 0x5E
            Call call {now, 0, 0, 0, ""};
            for (std::size_t i = 2; i + 1 < cc.size();) {
                if ((cc[i] & 0x80) != 0) {   // a single-octet element
                    ++i;
                    continue;
                }
                const std::size_t length = cc[i + 1];
                if (cc[i] == 0x5E && length >= 1 && i + 2 + length <= cc.size()) {
                    call.number = Digits(cc[i + 2], &cc[i + 3], length - 1, 2 * (length - 1));
                }
                i += 2 + length;
            }
            calls_.push_back(call);
            callTi_ = ours;
            cell_.Link().Send(0, {ours, 0x02});   // CALL PROCEEDING
            cell_.Link().Send(0, traffic_.AssignmentCommand());
            traffic_.Assign();
            break;
        }
        case 0x0F:   // CONNECT ACKNOWLEDGE
            if (!calls_.empty()) { calls_.back().connected = now; }
            break;
        case 0x25:   // DISCONNECT: RELEASE
            if (!calls_.empty()) { calls_.back().cleared = now; }
            cell_.Link().Send(0, {ours, 0x2D});
            break;
        case 0x2A:   // RELEASE COMPLETE
            cell_.Link().Send(0, kChannelRelease);
            break;
        default: Unexpected("call control", cc);
        }
    }
    // On the traffic channel: the module's ASSIGNMENT COMPLETE; the call goes on, alerting and
    // connected.
    void RadioResources(sim::Time now, const std::vector<std::uint8_t>& rr)
    {
        if (rr[1] != 0x29 || calls_.empty() || !traffic_.Assigned() || calls_.back().assigned != 0) {
            Unexpected("radio resources message", rr);
            return;
        }
        calls_.back().assigned = now;
        cell_.Link().Send(0, {callTi_, 0x01});   // ALERTING
        cell_.Link().Send(0, {callTi_, 0x07});   // CONNECT
    }
    void Unexpected(const char* what, const std::vector<std::uint8_t>& l3)
    {
        std::string text = what;
        for (std::uint8_t o : l3) { text += " " + std::to_string(o); }
        unexpected_.push_back(text);
    }
    void Close(sim::Time now, bool released)
    {
        if (!open_) { return; }
        open_ = false;
        connections_.push_back({from_, now, released, aboveRr_, update_});
        aboveRr_ = update_ = false;
        // A page whose access was another connection goes out again.
        if (page_ == PageState::Accessed) { page_ = PageState::Due; }
    }

    l1_air::CellNetwork cell_;
    system_test::TrafficChannel traffic_;
    std::uint8_t callTi_ = 0;   // the call's protocol discriminator and transaction, as the network sends them
    std::size_t seen_ = 0;
    bool open_ = false;
    bool aboveRr_ = false;
    bool update_ = false;
    sim::Time from_ = 0;
    PageState page_ = PageState::None;
    unsigned pagesAnswered_ = 0;
    unsigned delivered_ = 0;
    std::vector<MoMessage> sent_;
    std::size_t acknowledged_ = 0;
    std::vector<Call> calls_;
    std::vector<Update> updates_;
    std::vector<Connection> connections_;
    std::vector<std::string> unexpected_;
};

// BS_PA_MFRMS from `from` on; the first from the start.
struct PagingPeriod {
    sim::Time from;
    unsigned paMfrms;
};

// Hyperframe wraps alternate between values that do not and that do divide 53,248 = 2^12 x 13.
constexpr unsigned kWrapPeriods[] = {5, 4, 7, 8, 3, 2, 9};

sim::Time WrapTime(unsigned k) { return (kFramesBeforeFirstWrap + static_cast<sim::Time>(k) * kHyperframe) * kFrame; }

// The schedule for `duration`: the period of each wrap set an hour before it (at the start for
// the first), and between the wraps, an hour after each, a change back to 6, so that each wrap's
// value is a change the module follows.
std::vector<PagingPeriod> Schedule(sim::Time duration)
{
    std::vector<PagingPeriod> periods {{0, kWrapPeriods[0]}};
    for (unsigned k = 0; WrapTime(k) < duration; ++k) {
        if (k > 0) { periods.push_back({WrapTime(k) - kHour, kWrapPeriods[k % std::size(kWrapPeriods)]}); }
        if (WrapTime(k) + kHour < duration) { periods.push_back({WrapTime(k) + kHour, 6}); }
    }
    return periods;
}

// The cell's truth of what the module read: the first frame of each CCCH block layer 1 sampled,
// counted in frames since the run's start (the cell's frame numbers wrap).
class ReadLog {
public:
    explicit ReadLog(std::uint32_t fnAtStart) : fnAtStart_(fnAtStart) {}

    void Read(std::uint32_t fn)
    {
        const std::uint64_t since = (static_cast<std::uint64_t>(fn) + kHyperframe - fnAtStart_) % kHyperframe;
        // The hyperframes passed since the start: the frame nearest the last one read.
        std::uint64_t frame = last_ - last_ % kHyperframe + since;
        if (frame + kHyperframe / 2 < last_) { frame += kHyperframe; }
        if (frame > last_ + kHyperframe / 2 && frame >= kHyperframe) { frame -= kHyperframe; }
        last_ = frame;
        if (frame >= read_.size()) { read_.resize(frame + 1024 * 1024, false); }
        read_[frame] = true;
    }
    bool WasRead(std::uint64_t frame) const { return frame < read_.size() && read_[frame]; }
    std::uint32_t FnAt(std::uint64_t frame) const { return static_cast<std::uint32_t>((fnAtStart_ + frame) % kHyperframe); }

private:
    std::uint32_t fnAtStart_;
    std::uint64_t last_ = 0;
    std::vector<bool> read_;
};

struct Tally {
    unsigned expected = 0;
    std::vector<std::uint32_t> missed;   // the cell's frame numbers of blocks not read
};

// The own paging blocks the cell sent in [from, to), outside the settling after each change and
// outside the connections (the module on its dedicated channel, and its way back to idle).
Tally Count(const ReadLog& log, const std::vector<PagingPeriod>& periods, const std::vector<DayNetwork::Connection>& busy,
            sim::Time from, sim::Time to)
{
    Tally tally;
    for (std::uint64_t mf = from / kFrame / kMultiframe; (mf + 1) * kMultiframe * kFrame <= to; ++mf) {
        const sim::Time at = mf * kMultiframe * kFrame;
        const auto inConnection = [at](const DayNetwork::Connection& c) {
            return at + kMultiframe * kFrame > c.from && at < c.to + kBackToIdle;
        };
        if (std::any_of(busy.begin(), busy.end(), inConnection)) { continue; }
        const PagingPeriod* period = &periods.front();
        for (const PagingPeriod& p : periods) {
            if (p.from <= at) { period = &p; }
        }
        if (at < from || (period->from != 0 && at < period->from + kSettle)) { continue; }
        const OwnBlock own = OwnBlockFor(period->paMfrms);
        const std::uint64_t first = mf * kMultiframe;
        if ((log.FnAt(first) / kMultiframe) % period->paMfrms != own.multiframe) { continue; }
        ++tally.expected;
        if (!log.WasRead(first + own.start)) { tally.missed.push_back(log.FnAt(first + own.start)); }
    }
    return tally;
}

struct Usage {
    std::vector<std::uint32_t> heaps;
    std::vector<unsigned> clusters;
    std::vector<kernel_memory::Mailbox> mailboxes;
    bool operator==(const Usage&) const = default;
};
Usage UsageNow()
{
    const kernel_memory::Figures f = kernel_memory::Read();
    Usage u;
    for (const kernel_memory::Heap& h : f.heaps) { u.heaps.push_back(h.used); }
    for (const kernel_memory::UserCluster& c : f.userClusters) { u.clusters.push_back(c.used); }
    u.mailboxes = f.mailboxes;
    return u;
}
std::string Describe(const Usage& u)
{
    std::string text;
    for (std::uint32_t h : u.heaps) { text += " " + std::to_string(h); }
    text += " |";
    for (unsigned c : u.clusters) { text += " " + std::to_string(c); }
    text += " | mailboxes (number:items)";
    for (const kernel_memory::Mailbox& m : u.mailboxes) {
        if (m.items != 0) { text += " " + std::to_string(m.index) + ":" + std::to_string(m.items); }
    }
    return text;
}

std::string LastLines(const system_test::ReaderRun& run)
{
    std::string text;
    for (std::size_t i = run.lines.size() > 30 ? run.lines.size() - 30 : 0; i < run.lines.size(); ++i) { text += "\n" + run.lines[i]; }
    return text;
}

unsigned Hours()
{
    const char* hours = std::getenv("HX_SIMULATED_DAY_HOURS");
    return hours != nullptr && std::atoi(hours) > 0 ? static_cast<unsigned>(std::atoi(hours)) : 4;
}

}  // namespace

TEST(SimulatedDay, EveryPageIsReadAndAnsweredThePeriodicUpdatesKeepTheirTimerAndTheKernelStaysAtItsBaseline)
{
    const sim::Time duration = Hours() * kHour;
    const std::vector<PagingPeriod> periods = Schedule(duration);
    ASSERT_TRUE(system_test::FreshFlash());
    system_test::PlaceApplication(day_app::Entry);

    sim::test::CellConfig config;
    config.arfcn = kArfcn;
    config.band = 2;
    config.slots[0] = sim::test::SlotUse::BcchCcchSdcch4;
    config.slots[kSdcch.tn] = sim::test::SlotUse::Scripted;
    config.slots[kTchTimeslot] = sim::test::SlotUse::Scripted;
    config.link.epoch = sim::QuarterBits(1234);
    config.link.fnAtEpoch = kHyperframe - kFramesBeforeFirstWrap;
    sim::test::ScriptedCell cell(config);
    cell.SetBcch(SystemInformation(periods.front().paMfrms));
    DayNetwork network(cell);
    ReadLog log(config.link.fnAtEpoch);
    unsigned paMfrms = periods.front().paMfrms;
    // The CCCH as the module reads it: a page due in the own group's block, else the network's.
    cell.SetCcch([&log, &network, &paMfrms](std::uint32_t fn) -> std::optional<sim::test::L2Block> {
        log.Read(fn);
        const OwnBlock own = OwnBlockFor(paMfrms);
        if (network.PageInCcch() && fn % kMultiframe == own.start && (fn / kMultiframe) % paMfrms == own.multiframe) {
            return sim::test::PagingRequest1(sim::test::PageMode::Normal, kImsi);
        }
        return network.Cell().Ccch(fn);
    });
    sim::runner::OnAir onAir;
    onAir.transmitter = &cell;
    onAir.receiver = &network;
    onAir.link = config.link;

    // The world: the cell's system information at each change, a page 20 minutes into every
    // hour, and the kernel's memory read at the end of every hour where the network has been
    // quiet for half a minute (the last such reading of the hour counts; the first hour's is the
    // baseline).
    std::vector<sim::runner::Action> world;
    // The module on a supply that holds its voltage: the battery model's default load (20 mA, a
    // millivolt per mAh) would take it under the power-down level after 19 hours, and the module
    // would rightly switch itself off.
    sim::runner::Action supply;
    supply.at = 0;
    supply.text = "steady supply";
    supply.apply = [](sim::Chip& chip) { chip.Model<sim::BatteryModel>().SetMvPerMah(0); };
    world.push_back(supply);
    // The speech frames layer 1 hands the voice path, seen on their way (the board registered its
    // FIFO at the start).
    voice_path::heard.clear();
    sim::runner::Action listen;
    listen.at = sim::Seconds(60);
    listen.text = "listen on the voice path";
    listen.apply = [](sim::Chip&) { pal_RegisterSpeechFifo(voice_path::Fifo); };
    world.push_back(listen);
    for (const PagingPeriod& p : periods) {
        if (p.from == 0) { continue; }
        sim::runner::Action change;
        change.at = p.from;
        change.text = "BS_PA_MFRMS " + std::to_string(p.paMfrms);
        change.apply = [&cell, &paMfrms, value = p.paMfrms](sim::Chip&) {
            cell.SetBcch(SystemInformation(value));
            paMfrms = value;
        };
        world.push_back(change);
    }
    std::vector<std::optional<Usage>> hourly(Hours());
    for (unsigned hour = 0; hour < Hours(); ++hour) {
        sim::runner::Action page;
        page.at = hour * kHour + sim::Seconds(20 * 60);
        page.text = "page";
        page.apply = [&network](sim::Chip&) { network.PageTheModule(); };
        world.push_back(page);
        for (sim::Time at = (hour + 1) * kHour - sim::Seconds(240); at < (hour + 1) * kHour; at += sim::Seconds(5)) {
            sim::runner::Action read;
            read.at = at;
            read.text = "memory";
            read.apply = [&hourly, &network, hour, at](sim::Chip&) {
                if (network.Quiet(at, sim::Seconds(30))) { hourly[hour] = UsageNow(); }
            };
            world.push_back(read);
        }
    }
    std::stable_sort(world.begin(), world.end(), [](const auto& a, const auto& b) { return a.at < b.at; });

    std::vector<std::pair<unsigned, sim::SimCardDescription>> cards {{0u, UpdatedCard()}};
    sim::Board board;
    const auto hostStart = std::chrono::steady_clock::now();
    std::vector<std::vector<std::uint8_t>> levels;
    if (const char* modules = std::getenv("HX_SIMULATED_DAY_TRACE")) {
        for (const char* m = modules; *m != 0;) {
            char* end = nullptr;
            levels.push_back(trace::SetTraceLevel(static_cast<std::uint8_t>(std::strtoul(m, &end, 10)), 0xFFFF));
            m = *end == ',' ? end + 1 : end;
        }
    }
    const system_test::ReaderRun run = system_test::BootWithReader(board, duration, world, levels, &cards, onAir);
    if (std::getenv("HX_SIMULATED_DAY_TRACE")) {
        std::FILE* f = std::fopen("simulated_day_trace.txt", "w");
        std::fputs(run.Text().c_str(), f);
        std::fclose(f);
    }
    const double hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count();
    std::printf("%u simulated hours in %.1f s of host time, %llu frame interrupts\n", Hours(), hostSeconds,
                static_cast<unsigned long long>(run.report.frames));

    EXPECT_EQ(run.report.last.reason, sim::StopReason::TimeLimit)
        << "at " << run.report.elapsed / sim::kMillisecond << " ms: " << run.report.last.message << LastLines(run);
    EXPECT_EQ(run.report.restarts, 0u);
    unsigned wraps = 0;
    for (unsigned k = 0; WrapTime(k) < duration; ++k) { ++wraps; }
    ASSERT_GE(wraps, 2u) << "a wrap where BS_PA_MFRMS divides the hyperframe's multiframes and one where it does not";

    std::printf("%zu connections, %zu access bursts, %zu location updates, %u pages answered, %u short messages delivered, "
                "%zu sent, %zu calls\n",
                network.Connections().size(), network.Cell().Network().Accesses().size(), network.Updates().size(),
                network.PagesAnswered(), network.ShortMessagesDelivered(), network.ShortMessagesSent().size(), network.Calls().size());
    // Every connection ended with the module's release; nothing but what the day asks for.
    for (const DayNetwork::Connection& c : network.Connections()) {
        EXPECT_TRUE(c.released) << "the connection from " << c.from / sim::kMillisecond << " ms was not released";
    }
    for (const std::string& m : network.Unexpected()) { ADD_FAILURE() << "unexpected " << m; }

    for (unsigned hour = 0; hour < Hours(); ++hour) {
        const Tally t = Count(log, periods, network.Connections(), hour == 0 ? kCamped : hour * kHour, (hour + 1) * kHour);
        const auto inHour = [hour](const DayNetwork::Update& u) { return u.at >= hour * kHour && u.at < (hour + 1) * kHour; };
        std::printf("hour %2u: %u paging blocks of the own group, %zu missed; %td location updates\n", hour, t.expected,
                    t.missed.size(), std::count_if(network.Updates().begin(), network.Updates().end(), inHour));
        EXPECT_GT(t.expected, 0u) << "hour " << hour;
        std::string missed;
        for (std::size_t i = 0; i < t.missed.size() && i < 10; ++i) { missed += " " + std::to_string(t.missed[i]); }
        EXPECT_TRUE(t.missed.empty()) << "hour " << hour << ": blocks not read, at frames" << missed;
    }
    EXPECT_EQ(network.PagesAnswered(), Hours()) << "a page every hour, each answered";
    EXPECT_EQ(network.ShortMessagesDelivered(), Hours()) << "the page's short message, acknowledged";
    // The application's short messages: each hour's as it sent it, through its centre.
    EXPECT_EQ(day_app::refused, 0u);
    EXPECT_EQ(day_app::sentReports, Hours());
    const std::vector<MoMessage>& sent = network.ShortMessagesSent();
    EXPECT_EQ(sent.size(), Hours());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("the short message taken at " + std::to_string(sent[i].at / sim::kMillisecond) + " ms");
        EXPECT_EQ(sent[i].centre, kCentre);
        EXPECT_EQ(sent[i].number, kMoNumber);
        EXPECT_EQ(sent[i].text, MoText(static_cast<unsigned>(i)));
    }
    // The application's calls: each set up, connected, held and cleared by the application.
    EXPECT_EQ(day_app::callsConnected, Hours());
    EXPECT_EQ(day_app::callsNotConnected, 0u);
    EXPECT_EQ(day_app::callsCleared, Hours());
    EXPECT_EQ(network.Calls().size(), Hours());
    std::set<std::vector<std::uint8_t>> heard(voice_path::heard.begin(), voice_path::heard.end());
    const auto& traffic = network.Traffic().Calls();
    EXPECT_EQ(traffic.size(), network.Calls().size()) << "a traffic channel for each call";
    for (std::size_t i = 0; i < network.Calls().size(); ++i) {
        const DayNetwork::Call& c = network.Calls()[i];
        SCOPED_TRACE("the call set up at " + std::to_string(c.setup / sim::kMillisecond) + " ms");
        EXPECT_EQ(c.number, kCallNumber);
        // Assigned the traffic channel, where the call is connected and cleared.
        EXPECT_GT(c.assigned, c.setup);
        EXPECT_GT(c.connected, c.assigned);
        if (i < traffic.size()) {
            const system_test::TrafficChannel::Call& t = traffic[i];
            const auto reached = std::count_if(t.downlinkSpeech.begin(), t.downlinkSpeech.end(),
                                               [&heard](const auto& frame) { return heard.count(frame) != 0; });
            std::printf("call %zu: uplink %u speech frames, %u FACCH, %u bad, %u SACCH; downlink %zu speech frames "
                        "(%td reached the voice path), %u FACCH\n",
                        i, t.uplinkSpeech, t.uplinkFacch, t.uplinkBad, t.uplinkSacch, t.downlinkSpeech.size(), reached,
                        t.downlinkFacch);
            // Both ways every 20 ms of the hold at least: the module's frames good through the
            // channel decoder, the network's reaching the voice path as sent; bad only the block
            // begun before the module came and one the release cut; its SACCH every 480 ms.
            constexpr unsigned kHoldFrames = kCallHoldMs / 20;
            EXPECT_TRUE(t.moved);
            EXPECT_GE(t.uplinkSpeech, kHoldFrames);
            EXPECT_LE(t.uplinkBad, 2u);
            EXPECT_GE(reached, kHoldFrames);
            EXPECT_GE(t.uplinkSacch, kCallHoldMs / 480);
        }
        // As the network sees it, the hold may fall short by the FACCH block's span over which
        // each of the two messages waits for its place.
        EXPECT_GE(c.cleared + kFacchBlock, c.connected + sim::Seconds(kCallHoldMs / 1000));
        EXPECT_LE(c.cleared, c.connected + sim::Seconds(kCallHoldMs / 1000 + 2));
    }

    // Periodic updating: every update periodic, each T3212 after the end of the last connection
    // that restarted the timer (one where the module got a message above RR: a page answered with
    // the channel's release alone leaves it running), and as many as the timer makes.
    const auto& updates = network.Updates();
    const auto& connections = network.Connections();
    ASSERT_FALSE(updates.empty());
    for (const DayNetwork::Update& u : updates) {
        EXPECT_EQ(u.type, 1u) << "the update at " << u.at / sim::kMillisecond << " ms";
        const auto before = std::find_if(connections.rbegin(), connections.rend(),
                                         [&u](const DayNetwork::Connection& c) { return c.to < u.at && c.restartsT3212; });
        if (before == connections.rend()) { continue; }
        const sim::Time idle = u.at - before->to;
        EXPECT_GE(idle, kT3212 - sim::Seconds(2)) << "the update at " << u.at / sim::kMillisecond << " ms";
        EXPECT_LE(idle, kT3212 + sim::Seconds(5)) << "the update at " << u.at / sim::kMillisecond << " ms";
    }
    // From the end of the first update the timer runs but in the connections that restart it;
    // each runs out in an update, but where a connection other than an update restarted it.
    const auto first = std::find_if(connections.begin(), connections.end(), [](const auto& c) { return c.update; });
    ASSERT_NE(first, connections.end());
    sim::Time running = duration - first->to;
    std::size_t otherRestarts = 0;
    for (auto c = first + 1; c != connections.end(); ++c) {
        if (!c->restartsT3212) { continue; }
        running -= c->to - c->from;
        otherRestarts += c->update ? 0 : 1;
    }
    const auto expiries = static_cast<std::size_t>(running / kT3212);
    EXPECT_LE(updates.size() - 1, expiries) << "running for " << running / sim::kMillisecond << " ms";
    EXPECT_GE(updates.size() - 1 + otherRestarts, expiries) << "running for " << running / sim::kMillisecond << " ms";

    for (unsigned hour = 0; hour < hourly.size(); ++hour) {
        ASSERT_TRUE(hourly[hour].has_value()) << "hour " << hour + 1 << ": no quiet moment at its end";
    }
    for (unsigned hour = 1; hour < hourly.size(); ++hour) {
        EXPECT_EQ(*hourly[hour], *hourly[0]) << "hour " << hour + 1 << ":" << Describe(*hourly[hour]) << " against"
                                             << Describe(*hourly[0]);
    }
}
