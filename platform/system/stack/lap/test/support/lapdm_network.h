// The network's data link for tests: libosmocore's LAPDm in the base station's role on one
// dedicated channel (its main channel and its SACCH), with a layer 3 that records what the link
// hands up and sends, releases or establishes on a test's word. Its timers run on simulated
// time: Poll() sets libosmocore's clock to the chip's and runs what is due.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct lapdm_channel;
struct lapdm_entity;
struct msgb;

namespace lapdm_net {

// What the network's layer 3 got from the link.
struct NetEvent {
    std::uint8_t rslType;        // RSL_MT_...
    std::uint8_t sapi;
    std::vector<std::uint8_t> l3;
    bool sacch = false;          // on the SACCH (RSL link identifier bit 6)
};

class LapdmNetwork {
public:
    // `t200Ms`: the network's T200 on both SAPIs. libosmocore's logging is made quiet once.
    explicit LapdmNetwork(int t200Ms = 1600);
    ~LapdmNetwork();
    LapdmNetwork(const LapdmNetwork&) = delete;
    LapdmNetwork& operator=(const LapdmNetwork&) = delete;

    // Sets libosmocore's clock to simulated time and runs its expired timers.
    void Poll();
    // A frame from the mobile (from its address octet; on the SACCH after layer 1's header).
    void Uplink(const std::vector<std::uint8_t>& octets, bool sacch = false);
    // The next frame the network sends on the main channel or the SACCH, if any.
    std::optional<std::vector<std::uint8_t>> Downlink(bool sacch = false);

    // The network's layer 3.
    void Send(std::uint8_t sapi, const std::vector<std::uint8_t>& l3, bool sacch = false);
    void Release(std::uint8_t sapi, bool local);
    void Establish(std::uint8_t sapi);
    // A new channel (handover, a new connection): the old link's state is gone.
    void Reopen();

    std::vector<NetEvent>& Events() { return events_; }
    std::vector<NetEvent> EventsOf(std::uint8_t rslType) const;

private:
    void Open();
    void Close();
    static int L3(::msgb* msg, ::lapdm_entity* le, void* ctx);

    int t200Ms_;
    ::lapdm_channel* lc_ = nullptr;
    std::vector<NetEvent> events_;
};

}  // namespace lapdm_net
