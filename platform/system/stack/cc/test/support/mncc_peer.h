// The far end of calls for the live tests: a peer on osmo-msc's external MNCC socket, so that a
// test answers, holds, rejects and places calls as the network's switch would. A test peer, not
// firmware: it speaks the socket's message layout (version 8) with libosmocore's field records.
#pragma once

extern "C" {
#include <osmocom/gsm/mncc.h>
}

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mncc_peer {

// Message types on the socket.
enum : uint32_t {
    kSetupReq = 0x0101,
    kSetupInd = 0x0102,
    kSetupRsp = 0x0103,
    kSetupCnf = 0x0104,
    kSetupComplReq = 0x0105,
    kSetupComplInd = 0x0106,
    kCallConfInd = 0x0107,
    kCallProcReq = 0x0108,
    kProgressReq = 0x0109,
    kAlertReq = 0x010A,
    kAlertInd = 0x010B,
    kDiscReq = 0x010E,
    kDiscInd = 0x010F,
    kRelReq = 0x0110,
    kRelInd = 0x0111,
    kRelCnf = 0x0112,
    kStartDtmfInd = 0x0115,
    kStartDtmfRsp = 0x0116,
    kStartDtmfRej = 0x0117,
    kStopDtmfInd = 0x0118,
    kStopDtmfRsp = 0x0119,
    kHoldInd = 0x011F,
    kHoldCnf = 0x0120,
    kHoldRej = 0x0121,
    kRetrieveInd = 0x0122,
    kRetrieveCnf = 0x0123,
    kRetrieveRej = 0x0124,
    kRejReq = 0x0127,
    kRejInd = 0x0128,
    kHello = 0x0400,
};

// Which optional fields of a Message are present.
enum : uint32_t {
    kFieldBearerCap = 0x0001,
    kFieldCalled = 0x0002,
    kFieldCalling = 0x0004,
    kFieldCause = 0x0020,
    kFieldKeypad = 0x1000,
};

constexpr uint32_t kVersion = 8;

// One call-control message (the socket's `struct gsm_mncc`).
struct Message {
    uint32_t msg_type;
    uint32_t callref;
    uint32_t fields;
    gsm_mncc_bearer_cap bearer_cap;
    gsm_mncc_number called;
    gsm_mncc_number calling;
    gsm_mncc_number redirecting;
    gsm_mncc_number connected;
    gsm_mncc_cause cause;
    gsm_mncc_progress progress;
    gsm_mncc_useruser useruser;
    gsm_mncc_facility facility;
    gsm_mncc_cccap cccap;
    gsm_mncc_ssversion ssversion;
    struct {
        int sup;
        int inv;
    } clir;
    int signal;
    int keypad;
    int more;
    int notify;
    int emergency;
    char imsi[16];
    unsigned char lchan_type;
    unsigned char lchan_mode;
    // The session description and what the switch's version adds after it, left zero: the hello
    // says how much of it the switch sends and expects.
    char tail[1274];
};

// The switch's first message: its version and the layout it uses.
struct Hello {
    uint32_t msg_type;
    uint32_t version;
    uint32_t mncc_size;
    uint32_t data_frame_size;
    uint32_t called_offset;
    uint32_t signal_offset;
    uint32_t emergency_offset;
    uint32_t lchan_type_offset;
};

// A message of `type` for `callref` with nothing else set.
Message Make(uint32_t type, uint32_t callref);
// The same with a cause of the public network serving the local user, coding GSM.
Message WithCause(uint32_t type, uint32_t callref, int value);
// The far end's call to the subscriber `imsi` at `called` from `calling`: speech, full rate only.
Message SpeechSetup(uint32_t callref, const std::string& called, const std::string& calling, const std::string& imsi);

class Peer {
public:
    Peer() = default;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer();

    // Connects to the socket at `path` within `seconds`, reads the hello and checks that the
    // switch places the fields as Message does and its messages fit one; false with the reason
    // in `why`.
    bool Connect(const std::string& path, int seconds, std::string& why);
    // Sends `m` in the switch's size; false when the socket refused it.
    bool Send(const Message& m);
    // The oldest message of `type` received and not yet taken.
    std::optional<Message> Take(uint32_t type);
    // The types of every message received, in order.
    std::vector<uint32_t> Types() const;

private:
    void Read();

    int fd_ = -1;
    Hello hello_{};
    std::atomic<bool> stop_{false};
    std::thread reader_;
    mutable std::mutex lock_;
    std::vector<Message> pending_;
    std::vector<uint32_t> types_;
};

}  // namespace mncc_peer
