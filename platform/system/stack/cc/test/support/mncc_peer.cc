/*
 * Plays the far end of calls on the switch's MNCC socket. Connect retries until the switch's hello
 * arrives, checks its message layout against Message and then starts a reader thread. That thread
 * sorts what comes in into pending_ and types_, which Take and Types read from the test's thread
 * under lock_. Make, WithCause and SpeechSetup build the messages for Send, which needs the size
 * learnt from the hello.
 */
#include "mncc_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace mncc_peer {

Message Make(uint32_t type, uint32_t callref)
{
    // Value initialisation zeroes the whole record, including the tail that Send passes on.
    Message m{};
    m.msg_type = type;
    m.callref = callref;
    return m;
}

Message WithCause(uint32_t type, uint32_t callref, int value)
{
    Message m = Make(type, callref);
    // The fields mask tells the receiver which parts are present, so each part filled in needs its
    // flag.
    m.fields = kFieldCause;
    m.cause.location = 1;   // public network serving the local user
    m.cause.value = value;
    return m;
}

Message SpeechSetup(uint32_t callref, const std::string& called, const std::string& calling, const std::string& imsi)
{
    Message m = Make(kSetupReq, callref);
    m.fields = kFieldBearerCap | kFieldCalled | kFieldCalling;
    m.bearer_cap.radio = GSM48_BCAP_RRQ_FR_ONLY;
    m.bearer_cap.speech_ver[0] = GSM48_BCAP_SV_FR;
    // The list of speech versions ends at -1; a zero left there would read as one more entry.
    m.bearer_cap.speech_ver[1] = -1;
    m.called.plan = m.calling.plan = 1;
    // Copying at most one character less than the size keeps the final zero from Make, so a longer
    // number is cut but stays terminated.
    std::strncpy(m.called.number, called.c_str(), sizeof m.called.number - 1);
    std::strncpy(m.calling.number, calling.c_str(), sizeof m.calling.number - 1);
    std::strncpy(m.imsi, imsi.c_str(), sizeof m.imsi - 1);
    return m;
}

Peer::~Peer()
{
    // The reader notices the flag within its 100 ms poll. The descriptor is closed only after the
    // join, so the thread never polls a number that may already belong to another file.
    stop_ = true;
    if (reader_.joinable()) { reader_.join(); }
    if (fd_ >= 0) { close(fd_); }
}

bool Peer::Connect(const std::string& path, int seconds, std::string& why)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        why = "socket path too long: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::array<char, sizeof(Message)> buf{};
    // osmo-msc opens its socket a moment after it starts, and while it still holds the previous
    // client (its close not yet seen) it takes a new one only to close it at once: both are
    // retried until the hello comes or the time is up.
    for (;;) {
        // Each attempt takes a new socket, as one the switch has closed cannot be connected again.
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        const bool connected = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (connected) {
            pollfd p{fd_, POLLIN, 0};
            // A connection closed at once gives 0 octets here and leads to another attempt. The
            // deadline is checked only after an attempt, so this wait can exceed it by up to 5 s.
            const ssize_t got = poll(&p, 1, 5000) == 1 ? recv(fd_, buf.data(), buf.size(), 0) : -1;
            if (got >= static_cast<ssize_t>(sizeof hello_)) { break; }
        }
        if (fd_ >= 0) { close(fd_); }
        fd_ = -1;
        if (std::chrono::steady_clock::now() > end) {
            why = !connected ? "no MNCC socket at " + path : "no hello from the switch";
            return false;
        }
        usleep(100000);
    }
    std::memcpy(&hello_, buf.data(), sizeof hello_);
    // The size must reach past the named fields and not exceed Message, because Send reads that
    // many octets from one.
    if (hello_.msg_type != kHello || hello_.version != kVersion || hello_.mncc_size > sizeof(Message) ||
        hello_.mncc_size <= offsetof(Message, tail) ||
        hello_.called_offset != offsetof(Message, called) || hello_.signal_offset != offsetof(Message, signal) ||
        hello_.emergency_offset != offsetof(Message, emergency) ||
        hello_.lchan_type_offset != offsetof(Message, lchan_type)) {
        const auto layout = [](uint32_t version, size_t size, size_t called, size_t signal, size_t emergency,
                               size_t lchan) {
            return "version " + std::to_string(version) + ", size " + std::to_string(size) + ", offsets " +
                   std::to_string(called) + "/" + std::to_string(signal) + "/" + std::to_string(emergency) + "/" +
                   std::to_string(lchan);
        };
        why = "the switch's layout (" +
              layout(hello_.version, hello_.mncc_size, hello_.called_offset, hello_.signal_offset,
                     hello_.emergency_offset, hello_.lchan_type_offset) +
              ") is not ours (" +
              layout(kVersion, sizeof(Message), offsetof(Message, called), offsetof(Message, signal),
                     offsetof(Message, emergency), offsetof(Message, lchan_type)) +
              ")";
        return false;
    }
    // Started last: the thread reads fd_ and hello_ without the lock, so both must be final by
    // now.
    reader_ = std::thread([this] { Read(); });
    return true;
}

bool Peer::Send(const Message& m)
{
    return send(fd_, &m, hello_.mncc_size, 0) == static_cast<ssize_t>(hello_.mncc_size);
}

// Every call-control message (the hello's size) is kept; others (RTP addresses, frames) are
// only listed.
void Peer::Read()
{
    std::array<char, 4096> buf{};
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) { continue; }
        const ssize_t got = recv(fd_, buf.data(), buf.size(), 0);
        if (got <= 0) { return; }   // the switch went away
        if (got < static_cast<ssize_t>(sizeof(uint32_t))) { continue; }
        // A message shorter than the record leaves the rest zero, and a longer one is cut to fit.
        Message m{};
        std::memcpy(&m, buf.data(), std::min(static_cast<size_t>(got), sizeof m));
        // The lock is taken after the receive, so Take and Types do not wait while the socket is
        // silent.
        std::lock_guard<std::mutex> hold(lock_);
        types_.push_back(m.msg_type);
        // Size alone tells call control from the rest; a message of another size shows up in Types
        // but can never be taken.
        if (static_cast<size_t>(got) == hello_.mncc_size) { pending_.push_back(m); }
    }
}

std::optional<Message> Peer::Take(uint32_t type)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Messages are appended as they arrive, so the first match is the oldest; other types stay
    // queued for later calls.
    const auto it = std::find_if(pending_.begin(), pending_.end(), [type](const Message& m) { return m.msg_type == type; });
    if (it == pending_.end()) { return std::nullopt; }
    Message m = *it;
    pending_.erase(it);
    return m;
}

std::vector<uint32_t> Peer::Types() const
{
    std::lock_guard<std::mutex> hold(lock_);
    // Returns a copy made under the lock, which the reader cannot change afterwards.
    return types_;
}

}  // namespace mncc_peer
