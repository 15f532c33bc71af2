// An Osmocom element's VTY on loopback, asked from the network tests' own process: starting a
// helper program for each question cost the paced tests up to two seconds a question on a busy
// host.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace network_vty {

// The line Ask adds to its answer when the session failed, before the port and the reason.
inline constexpr const char* kFailure = "(VTY on port ";

// The telnet negotiation the VTY opens with (WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO
// SUPPRESS-GO-AHEAD) is dropped from what it sends.
inline void DropNegotiation(std::string& text)
{
    for (const char* option : {"\xff\xfb\x01", "\xff\xfb\x03", "\xff\xfd\x03"}) {
        for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at)) { text.erase(at, 3); }
    }
}

// A prompt ends the text: its last line ends in "> " or "# " (or without the space).
inline bool EndsInPrompt(const std::string& text)
{
    size_t end = text.size();
    if (end > 0 && text[end - 1] == ' ') { --end; }
    if (end == 0 || (text[end - 1] != '>' && text[end - 1] != '#')) { return false; }
    return text.find('\n') != std::string::npos;
}

class Session {
public:
    explicit Session(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            error_ = "no VTY on port " + std::to_string(port);
        }
    }
    ~Session()
    {
        if (fd_ >= 0) { ::close(fd_); }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The text up to and with the next prompt; empty with `error` set when none came in time.
    std::string ToPrompt(std::chrono::milliseconds limit)
    {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (error_.empty() && !EndsInPrompt(text)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                error_ = "no VTY prompt";
                break;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                error_ = "the VTY closed the session";
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
            DropNegotiation(text);
        }
        return error_.empty() ? text : std::string();
    }

    bool Send(const std::string& line)
    {
        const std::string out = line + "\r\n";
        if (error_.empty() && ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
            error_ = "the VTY took no command";
        }
        return error_.empty();
    }

    const std::string& Error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

// The answers to `commands` at the VTY on 127.0.0.1:`port` (after "enable" when asked, its answer
// first), each followed by a newline, as the network script's "vty" command prints them; on a
// failure, what came until then and a line saying what went wrong.
inline std::string Ask(int port, const std::vector<std::string>& commands, bool enable = true,
                       std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    Session s(port);
    std::string out;
    (void)s.ToPrompt(limit);
    std::vector<std::string> lines;
    if (enable) { lines.emplace_back("enable"); }
    lines.insert(lines.end(), commands.begin(), commands.end());
    for (size_t i = 0; i < lines.size() && s.Send(lines[i]); ++i) {
        const std::string answer = s.ToPrompt(limit);
        if (!s.Error().empty()) { break; }
        out += answer + "\n";
    }
    if (s.Error().empty()) {
        (void)s.Send("exit");
        return out;
    }
    return out + kFailure + std::to_string(port) + ": " + s.Error() + ")\n";
}

// Whether `answer`, from Ask, ended on a failure.
inline bool Failed(const std::string& answer) { return answer.find(kFailure) != std::string::npos; }

}  // namespace network_vty
