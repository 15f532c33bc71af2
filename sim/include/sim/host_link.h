// The host side of the debug-host UART: where the target's trace bytes go and where the host's
// command bytes come from. A Board holds one for all the chips it powers, so a trace reader sees
// one stream across resets, as on a module whose UART cable stays plugged in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sim {

class HostLink {
public:
    virtual ~HostLink() = default;

    // False while the host holds the line (flow control): the UART keeps its byte until the host
    // accepts again.
    virtual bool Accepting() const { return true; }
    virtual void FromTarget(std::span<const std::uint8_t> bytes) = 0;
    // Moves at most into.size() bytes the host has sent into `into`; never blocks.
    virtual std::size_t ToTarget(std::span<std::uint8_t> into) = 0;
    virtual bool ToTargetPending() const = 0;
    // A peer outside the simulation sends at wall-clock moments, so the UART polls for its bytes;
    // an in-process host tells the UART itself (Notify) and costs no events while quiet.
    virtual bool NeedsPolling() const { return false; }
    // Blocks until a peer in another process has sent bytes or has gone away; true when bytes
    // wait. A UART calls it only when nothing else in the simulation is due, so a host program
    // and the module take turns in the same order whatever the wall clock does.
    virtual bool WaitForInput() { return ToTargetPending(); }

    // The UART that serves this link: told when the host sends or accepts again.
    void SetNotify(std::function<void()> notify) { notify_ = std::move(notify); }

protected:
    void Notify() const { if (notify_) { notify_(); } }

private:
    std::function<void()> notify_;
};

// The host inside the test process: byte queues both ways, the deterministic link of the tests.
class ByteQueueLink : public HostLink {
public:
    bool Accepting() const override { return accepting_; }
    void FromTarget(std::span<const std::uint8_t> bytes) override { received_.insert(received_.end(), bytes.begin(), bytes.end()); }
    std::size_t ToTarget(std::span<std::uint8_t> into) override;
    bool ToTargetPending() const override { return !toTarget_.empty(); }

    // The host's side.
    void Send(std::span<const std::uint8_t> bytes);
    void SetAccepting(bool accepting);
    const std::vector<std::uint8_t>& Received() const { return received_; }
    std::vector<std::uint8_t> TakeReceived();

private:
    std::vector<std::uint8_t> received_;
    std::deque<std::uint8_t> toTarget_;
    bool accepting_ = true;
};

// A peer in another process: a TCP connection on loopback, a pseudo-terminal, or files and named
// pipes.
class FdLink : public HostLink {
public:
    FdLink(int out, int in) : out_(out), in_(in) {}
    ~FdLink() override;
    FdLink(const FdLink&) = delete;
    FdLink& operator=(const FdLink&) = delete;

    // "tcp:PORT" waits on 127.0.0.1:PORT for one connection; "pipe:OUT" writes the target's bytes
    // to the file or named pipe OUT, and "pipe:OUT,IN" also reads the host's from IN. Null with
    // a message when it cannot be opened. `peer` names who is awaited in the messages. "pty"
    // opens a pseudo-terminal in raw mode and prints the path of its terminal, which people
    // attach to with picocom or screen, come and go as they like.
    static std::unique_ptr<FdLink> Open(const std::string& where, std::string& error,
                                        const std::string& peer = "the trace reader");
    // A pseudo-terminal whose terminal side one program opens, at `path`, before the module runs;
    // its closing ends the link (so WaitForInput returns once that program is done).
    static std::unique_ptr<FdLink> OpenPty(std::string& path, std::string& error);

    void FromTarget(std::span<const std::uint8_t> bytes) override;
    std::size_t ToTarget(std::span<std::uint8_t> into) override;
    bool ToTargetPending() const override;
    bool NeedsPolling() const override { return in_ >= 0; }
    bool WaitForInput() override;

private:
    void InputGone();

    int out_;
    int in_;
    int keptTerminal_ = -1;   // a pty's terminal side, held open so that its users may come and go
    mutable std::vector<std::uint8_t> peeked_;   // read while polling, not yet taken
};

}  // namespace sim
