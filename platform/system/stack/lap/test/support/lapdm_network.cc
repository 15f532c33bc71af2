/*
 * Wraps one libosmocore channel so that the caller supplies everything it reacts to: frames, layer
 * 3 requests and time. Uplink() and the request methods feed it, its answers to layer 3 arrive
 * through the L3() callback and collect in events_, and outgoing frames wait inside it until
 * Downlink() fetches them. Its timers fire only in Poll(), which has to be called regularly for
 * retransmissions to happen. The overridden clocks belong to the whole process, so constructing
 * another instance sets them back to zero for all.
 */
#include "lapdm_network.h"

#include <cstring>
#include <ctime>

extern "C" {
#include <osmocom/core/application.h>
#include <osmocom/core/logging.h>
#include <osmocom/core/msgb.h>
#include <osmocom/core/timer.h>
#include <osmocom/gsm/lapdm.h>
#include <osmocom/gsm/protocol/gsm_08_58.h>
#include <osmocom/gsm/rsl.h>
#include <osmocom/gsm/tlv.h>
}

#include "sim/chip.h"

namespace lapdm_net {
namespace {

constexpr std::uint8_t kChanNr = RSL_CHAN_SDCCH4_ACCH;   // SDCCH/4, subchannel 0
constexpr std::uint8_t kSacchLink = 0x40;                // RSL link identifier: SACCH

void QuietLogging()
{
    // The initializer of a local static runs once, so later networks do not set up logging again.
    static const bool quiet = [] {   // libosmocore logs to stderr unless told otherwise
        static const log_info info{};
        osmo_init_logging2(nullptr, &info);
        log_set_all_filter(osmo_stderr_target, 0);
        log_set_log_level(osmo_stderr_target, LOGL_FATAL);
        return true;
    }();
    (void)quiet;
}

// The message comes with the primitive, so it is freed here; frames meant for the air are fetched
// by Downlink() instead.
int L1Sink(osmo_prim_hdr* oph, void*)
{
    if (oph->msg != nullptr) { msgb_free(oph->msg); }
    return 0;
}

// SAPI 3 gives 0x03 on the main channel and 0x43 on the SACCH.
std::uint8_t LinkId(std::uint8_t sapi, bool sacch) { return static_cast<std::uint8_t>(sapi | (sacch ? kSacchLink : 0)); }

}  // namespace

LapdmNetwork::LapdmNetwork(int t200Ms) : t200Ms_(t200Ms)
{
    QuietLogging();
    // The clocks are overridden and zeroed before the channel opens, so no timer of it ever sees
    // real time.
    osmo_clock_override_enable(CLOCK_MONOTONIC, true);
    *osmo_clock_override_gettimespec(CLOCK_MONOTONIC) = {};
    osmo_gettimeofday_override = true;
    osmo_gettimeofday_override_time = {};
    Open();
}

LapdmNetwork::~LapdmNetwork() { Close(); }

void LapdmNetwork::Open()
{
    lc_ = new lapdm_channel{};
    const int t200[_NR_DL_SAPI] = {t200Ms_, t200Ms_};
    // No name: libosmocore 1.7 copies it into its own context and lapdm_channel_exit never frees
    // the copy (the name only labels the log lines, which are muted here).
    lapdm_channel_init3(lc_, LAPDM_MODE_BTS, t200, t200, GSM_LCHAN_SDCCH, nullptr);
    // Makes the link keep its frames until they are dequeued, which is what allows one per block.
    lapdm_channel_set_flags(lc_, LAPDM_ENT_F_POLLING_ONLY);
    lapdm_channel_set_l1(lc_, L1Sink, nullptr);
    // The channel holds this object's address, one reason the class cannot be copied.
    lapdm_channel_set_l3(lc_, L3, this);
}

void LapdmNetwork::Close()
{
    if (lc_ == nullptr) { return; }
    // Has to precede the delete: it stops the channel's timers, which would otherwise stay
    // registered in freed memory.
    lapdm_channel_exit(lc_);
    delete lc_;
    lc_ = nullptr;
}

// events_ is kept, so counts of events run on across the change of channel.
void LapdmNetwork::Reopen()
{
    Close();
    Open();
}

int LapdmNetwork::L3(msgb* msg, lapdm_entity*, void* ctx)
{
    auto* self = static_cast<LapdmNetwork*>(ctx);
    const auto* rll = reinterpret_cast<const abis_rsl_rll_hdr*>(msgb_data(msg));
    // Splits the link identifier: 0x43 becomes SAPI 3 with sacch true.
    NetEvent event{rll->c.msg_type, static_cast<std::uint8_t>(rll->link_id & 7), {}, (rll->link_id & kSacchLink) != 0};
    tlv_parsed tp;
    const int headerLen = sizeof(abis_rsl_rll_hdr);
    // A message that is only a header, or has no layer 3 element, is still recorded, with l3
    // empty.
    if (msgb_length(msg) > headerLen &&
        rsl_tlv_parse(&tp, msgb_data(msg) + headerLen, msgb_length(msg) - headerLen) >= 0 &&
        TLVP_PRESENT(&tp, RSL_IE_L3_INFO)) {
        event.l3.assign(TLVP_VAL(&tp, RSL_IE_L3_INFO), TLVP_VAL(&tp, RSL_IE_L3_INFO) + TLVP_LEN(&tp, RSL_IE_L3_INFO));
    }
    self->events_.push_back(event);
    // The callback owns the message; the octets were copied out above.
    msgb_free(msg);
    return 0;
}

void LapdmNetwork::Poll()
{
    const sim::Time now = sim::Chip::Current().Now();
    timespec* ts = osmo_clock_override_gettimespec(CLOCK_MONOTONIC);
    // Splits simulated time into whole seconds and the rest: 3.5 s gives tv_sec 3, tv_nsec
    // 500000000 and tv_usec 500000.
    ts->tv_sec = static_cast<time_t>(now / sim::kUnitsPerSecond);
    ts->tv_nsec = static_cast<long>((now % sim::kUnitsPerSecond) * 1000000000ull / sim::kUnitsPerSecond);
    osmo_gettimeofday_override_time.tv_sec = ts->tv_sec;
    osmo_gettimeofday_override_time.tv_usec = static_cast<suseconds_t>(ts->tv_nsec / 1000);
    osmo_timers_prepare();
    osmo_timers_update();
}

void LapdmNetwork::Uplink(const std::vector<std::uint8_t>& octets, bool sacch)
{
    msgb* msg = msgb_alloc_headroom(128, 64, "ul");
    // LAPDm finds the frame through l2h. It takes the message over, so there is no free here. The
    // 128 octets include 64 of head room, leaving 64 for the frame.
    msg->l2h = msgb_put(msg, octets.size());
    std::memcpy(msg->l2h, octets.data(), octets.size());
    osmo_phsap_prim pp{};
    osmo_prim_init(&pp.oph, SAP_GSM_PH, PRIM_PH_DATA, PRIM_OP_INDICATION, msg);
    pp.u.data.chan_nr = kChanNr;
    pp.u.data.link_id = sacch ? kSacchLink : 0;
    lapdm_phsap_up(&pp.oph, sacch ? &lc_->lapdm_acch : &lc_->lapdm_dcch);
}

std::optional<std::vector<std::uint8_t>> LapdmNetwork::Downlink(bool sacch)
{
    osmo_phsap_prim pp{};
    // A nonzero result means nothing is waiting to be sent. Otherwise the message is the caller's
    // to free.
    if (lapdm_phsap_dequeue_prim(sacch ? &lc_->lapdm_acch : &lc_->lapdm_dcch, &pp) != 0) { return std::nullopt; }
    const auto* l2 = static_cast<const std::uint8_t*>(msgb_l2(pp.oph.msg));
    std::vector<std::uint8_t> octets(l2, l2 + msgb_l2len(pp.oph.msg));
    msgb_free(pp.oph.msg);
    return octets;
}

void LapdmNetwork::Send(std::uint8_t sapi, const std::vector<std::uint8_t>& l3, bool sacch)
{
    // The RSL headers are pushed in front of the message, hence the head room of 128, which leaves
    // 384 octets for layer 3.
    msgb* msg = msgb_alloc_headroom(512, 128, "dl");
    msg->l3h = msgb_put(msg, l3.size());
    std::memcpy(msg->l3h, l3.data(), l3.size());
    rsl_rll_push_l3(msg, RSL_MT_DATA_REQ, kChanNr, LinkId(sapi, sacch), 1);
    lapdm_rslms_recvmsg(msg, lc_);
}

void LapdmNetwork::Release(std::uint8_t sapi, bool local)
{
    msgb* msg = rsl_rll_simple(RSL_MT_REL_REQ, kChanNr, sapi, 1);
    // Mode 1 ends the link on this side alone; mode 0 is the normal release, with a DISC to the
    // mobile.
    msgb_tv_put(msg, RSL_IE_RELEASE_MODE, local ? 1 : 0);
    msg->l3h = msg->tail;   // no layer-3 message
    lapdm_rslms_recvmsg(msg, lc_);
}

void LapdmNetwork::Establish(std::uint8_t sapi)
{
    msgb* msg = rsl_rll_simple(RSL_MT_EST_REQ, kChanNr, sapi, 1);
    // An empty layer 3 part: the link is requested without an initial message.
    msg->l3h = msg->tail;
    lapdm_rslms_recvmsg(msg, lc_);
}

std::vector<NetEvent> LapdmNetwork::EventsOf(std::uint8_t rslType) const
{
    std::vector<NetEvent> out;
    for (const NetEvent& e : events_) {
        if (e.rslType == rslType) { out.push_back(e); }
    }
    return out;
}

}  // namespace lapdm_net
