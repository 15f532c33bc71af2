/*
 * Turns the host link's byte stream into lines of text. Feed cuts the bytes into frames, and Show
 * decodes each one, gives it the tick of the latest stamp and a text from Describe, which picks
 * the wording by record type. A dump with format "trc" carries a stream of its own, which goes
 * through a second frame reader and back into Show, marked as kept and with its own tick. Order
 * matters: a stamp sets the tick for the lines after it.
 */
#include "trace_view.h"

#include <cstdio>

#include "host_commands.h"

namespace trace {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    // Two digits, the space and the closing null fill this exactly.
    char two[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x ", b);
        out += two;
    }
    if (!out.empty()) { out.pop_back(); }
    return out;
}

std::string Printf(const char* fmt, auto... values)
{
    // Longer text is cut to 255 characters, so callers append hex data to the result instead of
    // passing it through here.
    char text[256];
    std::snprintf(text, sizeof text, fmt, values...);
    return text;
}

std::string DescribeTrace(const Trace& t)
{
    std::string head = Printf("M%02u L%u ", t.Module(), t.Level());
    if (t.Fatal()) { head += "FATAL "; } else if (t.Error()) { head += "ERROR "; }
    if (!t.numeric) { return head + Format(t.format, t.args); }
    head += Printf("[string 0x%08x]", t.stringId);   // its text is in the host's trace database
    for (const Arg& a : t.args) { head += a.text ? " \"" + a.str + "\"" : Printf(" 0x%08x", a.word); }
    return head;
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t w = 0;
    // Lowest byte first: 00 10 30 A2 gives 0xA2301000. The offset is not checked, so the caller
    // must know that four bytes follow it.
    for (std::size_t i = 0; i < 4; ++i) { w |= std::uint32_t{bytes[offset + i]} << (8 * i); }
    return w;
}

// The BCPU debug stub's saved registers, as ReadBcpuContext asks for them.
bool IsBcpuContext(const Dump& d)
{
    // The exact size matters because DescribeBcpuContext reads at fixed offsets without checking.
    // The format's size is tested before its third character is read.
    return d.address == HX_BCPU_GDB_CONTEXT_ADDR && d.data.size() == kBcpuContextBytes && d.format.size() == 3 &&
           d.format[2] == kBcpuContextReadId;
}

std::string DescribeBcpuContext(const Dump& d)
{
    const auto at = [&](std::size_t offset) { return WordAt(d.data, offset); };
    if (at(offsetof(SPAL_GDB_CONTEXT_T, stopState)) != SPAL_GDB_STOPPED) { return "BCPU running"; }
    // Registers are four bytes each, so sp is register 29 at regs + 116 and ra is register 31 at
    // regs + 124.
    std::string out = Printf("BCPU stopped, signal %u, cause %u: pc 0x%08x sp 0x%08x ra 0x%08x sr 0x%08x",
                             at(offsetof(SPAL_GDB_CONTEXT_T, signal)), at(offsetof(SPAL_GDB_CONTEXT_T, cause)),
                             at(offsetof(SPAL_GDB_CONTEXT_T, pc)), at(offsetof(SPAL_GDB_CONTEXT_T, regs) + 4 * 29),
                             at(offsetof(SPAL_GDB_CONTEXT_T, regs) + 4 * 31), at(offsetof(SPAL_GDB_CONTEXT_T, sr)));
    for (std::size_t r = 0; r < 32; ++r) { out += Printf(" r%zu=%x", r, at(offsetof(SPAL_GDB_CONTEXT_T, regs) + 4 * r)); }
    return out;
}

// std::visit needs a call that accepts each type Record can hold, so a new record type needs its
// overload here.
struct Describer {
    std::string operator()(const Trace& t) const { return DescribeTrace(t); }
    std::string operator()(const Dump& d) const
    {
        if (IsBcpuContext(d)) { return DescribeBcpuContext(d); }
        return Printf("DUMP id 0x%04x \"%s\" 0x%08x: ", d.id, d.format.c_str(), d.address) + Hex(d.data);
    }
    std::string operator()(const Stamp& s) const { return Printf("STAMP frame %u, %u records lost", s.frame, s.lost); }
    std::string operator()(const RpcAnswer& a) const { return Printf("CALL ANSWER 0x%08x: ", a.id) + Hex(a.bytes); }
    std::string operator()(const MailboxItem& m) const { return Printf("MAILBOX %u status %u: ", m.mbx, m.status) + Hex(m.bytes); }
    std::string operator()(const RemoteInit&) const { return "REMOTE INIT"; }
    std::string operator()(const SpyRecord& s) const
    {
        std::string out = Printf("SPY %u:", s.spy);
        for (const SpyRecord::Field& f : s.fields) { out += Printf(" %u=%d", f.index, f.value); }
        return out;
    }
    std::string operator()(const TextTrace& t) const
    {
        std::vector<Arg> args;
        // Every argument goes in as a word, so a %s in the format shows the value in angle
        // brackets and is not followed as a pointer.
        for (std::uint32_t w : t.args) { args.push_back({false, w, {}}); }
        return Printf("TEXT tag 0x%08x tick %u: ", t.tag, t.tick) + Format(t.format, args);
    }
    std::string operator()(const Other& o) const { return Printf("FLOW %u: ", o.flow) + Hex(o.payload); }
};

}  // namespace

std::string Describe(const Record& record)
{
    return std::visit(Describer{}, record);
}

void TraceView::Feed(std::span<const std::uint8_t> bytes)
{
    frames_.Feed(bytes);
    for (Frame f; frames_.Next(f);) { Show(f, false); }
}

void TraceView::Show(const Frame& frame, bool kept)
{
    Line line{.tick = kept ? keptTick_ : tick_, .kept = kept, .record = Decode(frame), .text = {}};
    // A stamp's own line already bears the new time. Kept stamps move only keptTick_, so an old
    // stretch cannot set back the live clock.
    if (const auto* stamp = std::get_if<Stamp>(&line.record)) {
        (kept ? keptTick_ : tick_) = stamp->upTime;
        line.tick = stamp->upTime;
        if (!kept) { lost_ += stamp->lost; }
    }
    line.text = (kept ? "kept: " : "") + Describe(line.record);
    const auto* dump = std::get_if<Dump>(&line.record);
    // Worked out before the move below, which empties the record that dump points to. Requiring
    // !kept stops a dump inside a kept stretch from being unpacked again.
    const bool keptStretch = !kept && dump != nullptr && dump->format == "trc";
    lines_.push_back(std::move(line));
    if (keptStretch) {
        // The dump's line is already stored, so its contents are listed after it.
        kept_.Feed(std::get<Dump>(lines_.back().record).data);
        for (Frame f; kept_.Next(f);) { Show(f, true); }
    }
}

}  // namespace trace
