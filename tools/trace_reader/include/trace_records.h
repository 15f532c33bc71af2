// The records the target sends, decoded from their frames.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "trace_frames.h"

namespace trace {

constexpr std::uint8_t kTextTraceFlow = 151;   // the OS layer's text traces with their tick

struct Arg {
    bool text = false;
    std::uint32_t word = 0;
    std::string str;
};

// Record 128. A numeric format is shown as its string identifier: its text is in the host's
// trace database, not in the target.
struct Trace {
    std::uint16_t id = 0;        // low half of the trace identifier
    bool numeric = false;
    std::uint32_t stringId = 0;
    std::string format;
    std::vector<Arg> args;
    unsigned Module() const { return id & 0x1Fu; }
    unsigned Level() const { return (id >> 5) & 0xFu; }
    bool Fatal() const { return (id & 0x400u) != 0; }
    bool Error() const { return (id & 0x800u) != 0; }
};

struct Dump {                    // record 129
    std::uint16_t id = 0;
    std::string format;          // up to 3 characters
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
};

struct Stamp {                   // the link's frame stamp
    std::uint32_t frame = 0;
    std::uint32_t lost = 0;
    std::uint32_t upTime = 0;
};

struct RpcAnswer {               // record 130
    std::uint32_t id = 0;
    std::vector<std::uint8_t> bytes;
};

struct MailboxItem {             // record 138
    std::uint8_t mbx = 0;
    std::uint8_t status = 0;
    std::vector<std::uint8_t> bytes;
};

struct RemoteInit {};            // record 140

struct SpyRecord {               // record 0
    struct Field { std::uint8_t index; std::int16_t value; };
    std::uint8_t spy = 0;
    std::vector<Field> fields;
};

struct TextTrace {               // record 151
    std::uint32_t tag = 0;
    std::uint32_t tick = 0;
    std::string format;
    std::vector<std::uint32_t> args;
};

struct Other {                   // a flow without a decoder here, or a record too short for its type
    std::uint8_t flow = 0;
    std::vector<std::uint8_t> payload;
};

using Record = std::variant<Trace, Dump, Stamp, RpcAnswer, MailboxItem, RemoteInit, SpyRecord, TextTrace, Other>;

Record Decode(const Frame& frame);

// The arguments a printf format consumes: for each, whether it is a %s.
std::vector<bool> FormatArguments(const std::string& format);
// The format with its arguments, printf rules; a %s whose argument did not travel as a string
// shows its address, a conversion the target cannot send shows as <?>.
std::string Format(const std::string& format, const std::vector<Arg>& args);

}  // namespace trace
