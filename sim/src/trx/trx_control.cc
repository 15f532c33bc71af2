// The link's control channel: every command the BTS sends is answered, a repeated one too (the
// BTS resends a command whose answer it missed), as "RSP NAME STATUS PARAMS", the parameters
// echoed. The transceiver can be provisioned again at any time: a new BTS starts from scratch.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "sim/trx_link.h"
#include "trx_arfcn.h"

namespace sim {
namespace {

constexpr std::uint32_t kTrxdVersion = 1;   // one burst a datagram, with the v1 uplink header

// Commands taken as they stand: what they set does not change the bursts the link carries.
constexpr std::string_view kAccepted[] = {
    "SETSLOT", "SETRXGAIN", "SETMAXDLY", "SETMAXDLYNB",
    "HANDOVER", "NOHANDOVER", "RFMUTE",
};

bool ParseInt(std::string_view text, std::int32_t& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

std::string_view FirstWord(std::string_view text)
{
    const std::size_t space = text.find(' ');
    return space == std::string_view::npos ? text : text.substr(0, space);
}

}  // namespace

void TrxLink::HandleControl(std::span<const std::uint8_t> datagram)
{
    std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) { text = text.substr(0, nul); }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) { text.remove_suffix(1); }
    if (text.substr(0, 4) != "CMD " || text.size() == 4 || text.size() > 128) {
        ++stats_.badDatagrams;   // nothing to name in an answer
        return;
    }
    text.remove_prefix(4);
    const std::string_view name = FirstWord(text);
    const std::string_view params = name.size() < text.size() ? text.substr(name.size() + 1) : std::string_view{};
    ++stats_.commands;

    std::int32_t status = 0;
    std::string echoed(params);
    std::int32_t value = 0;
    if (name == "POWEROFF") {
        PowerOff();
    } else if (name == "POWERON") {
        if (!powered_) {
            powered_ = true;
            ++stats_.powerOns;
            framesSinceClock_ = 0;   // the first clock indication goes with this frame
            framesSincePowerOn_ = 0;
            downlinkSeen_ = false;
        }
    } else if (name == "SETFORMAT") {
        status = kTrxdVersion;   // the version we speak, whatever was asked: the BTS asks again
    } else if (name == "RXTUNE" || name == "TXTUNE") {
        std::uint32_t arfcn = 0;
        if (!ParseInt(FirstWord(params), value) || !ArfcnOfKhz(value, name == "RXTUNE", arfcn)) {
            status = 1;
        } else if (name == "RXTUNE") {
            rxArfcn_ = arfcn;
        } else {
            txArfcn_ = arfcn;
        }
    } else if (name == "SETTSC" || name == "SETBSIC") {
        if (!ParseInt(FirstWord(params), value) || value < 0 || value > (name == "SETTSC" ? 7 : 63)) {
            status = 1;
        } else {
            tsc_ = static_cast<std::uint32_t>(value) & 7;   // a BSIC's colour code is its TSC
        }
    } else if (name == "NOMTXPOWER") {
        echoed = std::to_string(config_.nominalPowerDbm);
    } else if (name == "SETPOWER" || name == "ADJPOWER") {
        if (!ParseInt(FirstWord(params), value) || value < -100 || value > 100) {
            status = 1;
        } else {
            attenuationDb_ = name == "SETPOWER" ? value : attenuationDb_ + value;
            echoed = std::to_string(attenuationDb_);
        }
    } else {
        status = 1;
        for (std::string_view accepted : kAccepted) {
            if (name == accepted) { status = 0; }
        }
    }
    std::string answer = "RSP " + std::string(name) + " " + std::to_string(status);
    if (!echoed.empty()) { answer += " " + echoed; }
    answer.push_back('\0');
    sockets_->Send(TrxChannel::Control, {reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()});
}

}  // namespace sim
