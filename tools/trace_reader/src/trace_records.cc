// Decoding the target's records. Every read is checked against the payload's length: a short or
// damaged record becomes Other, never a read past its end.
#include "trace_records.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "hal_host_frame.h"
#include "sxs_io.h"
#include "sxs_rmt.h"
#include "sxs_trace_format.h"

namespace trace {
namespace {

// Reads a payload front to back. A read that does not fit returns false and leaves the position
// where it was. Only a reference is kept, so the bytes must outlive the Cursor.
class Cursor {
public:
    explicit Cursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool U8(std::uint8_t& v) { return Take(&v, 1); }
    bool U16(std::uint16_t& v) { return Take(&v, 2); }
    bool U32(std::uint32_t& v) { return Take(&v, 4); }
    bool Text(std::string& s)
    {
        const auto* start = bytes_.data() + pos_;
        // The search stops at the payload's end, so a string without its NUL fails; with it, "ab"
        // moves the position by 3.
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, bytes_.size() - pos_));
        if (nul == nullptr) { return false; }
        s.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(nul - start));
        pos_ += s.size() + 1;
        return true;
    }
    std::vector<std::uint8_t> Rest() { return {bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), bytes_.end()}; }
    std::size_t Left() const { return bytes_.size() - pos_; }

private:
    bool Take(void* out, std::size_t n)   // little-endian, as the target writes
    {
        if (Left() < n) { return false; }
        // memcpy needs no alignment, but gives the right number only on a little-endian PC.
        std::memcpy(out, bytes_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_ = 0;
};

bool ReadArg(Cursor& c, bool text, Arg& a)
{
    a.text = text;
    return text ? c.Text(a.str) : c.U32(a.word);
}

// Two forms: with SXS_TRC_STRID set in the id a string number follows, otherwise the format text
// itself. Then come the arguments, with no count of their own.
bool DecodeTrace(Cursor& c, Trace& t)
{
    if (!c.U16(t.id)) { return false; }
    t.numeric = (t.id & SXS_TRC_STRID) != 0;
    std::vector<bool> text;
    if (t.numeric) {
        if (!c.U32(t.stringId)) { return false; }
        text.push_back((t.id & SXS_TRC_STR_ARG(1)) != 0);   // only argument 1's string bit travels
    } else {
        if (!c.Text(t.format)) { return false; }
        text = FormatArguments(t.format);
    }
    // Arguments as the format says, then whatever words the identifier's count added.
    for (std::size_t i = 0; c.Left() != 0; ++i) {
        Arg a;
        // Runs until the payload is used up: "%s %d" takes a string, then a word, and what follows
        // is read as words. One to three bytes left over fail as a word, which makes the whole
        // record Other.
        if (!ReadArg(c, i < text.size() && text[i], a)) { return false; }
        t.args.push_back(std::move(a));
    }
    return true;
}

bool DecodeDump(Cursor& c, Dump& d)
{
    std::uint16_t size = 0;
    if (!c.U16(d.id) || !c.U16(size) || c.Left() < sizeof(sxs_FlwDmp_t::Fmt) + 4) { return false; }
    char fmt[4];
    for (char& ch : fmt) { std::uint8_t b = 0; c.U8(b); ch = static_cast<char>(b); }
    d.format.assign(fmt, strnlen(fmt, 3));
    // The data must fill the payload exactly: a size off by one either way rejects the dump.
    if (!c.U32(d.address) || c.Left() != size) { return false; }
    d.data = c.Rest();
    return true;
}

// A list of count index bytes comes first, then the values in the same order. Bit 7 of an index
// tells the value's width: 0x83 with FF is field 3 = 255, 0x03 with FF FF is field 3 = -1. tag is
// read only to step over it.
bool DecodeSpy(Cursor& c, SpyRecord& s)
{
    std::uint8_t tag = 0;
    std::uint16_t count = 0;
    if (!c.U8(s.spy) || !c.U8(tag) || !c.U16(count) || c.Left() < count) { return false; }
    std::vector<std::uint8_t> indices(count);
    for (auto& i : indices) { c.U8(i); }
    for (std::uint8_t i : indices) {
        SpyRecord::Field f{static_cast<std::uint8_t>(i & 0x7Fu), 0};
        if (i & 0x80u) {
            std::uint8_t v = 0;
            if (!c.U8(v)) { return false; }
            f.value = v;
        } else {
            std::uint16_t v = 0;
            if (!c.U16(v)) { return false; }
            f.value = static_cast<std::int16_t>(v);
        }
        s.fields.push_back(f);
    }
    return true;
}

bool DecodeTextTrace(const std::vector<std::uint8_t>& p, TextTrace& t)
{
    Cursor c(p);
    if (!c.U32(t.tag) || !c.U32(t.tick) || !c.Text(t.format)) { return false; }
    // Rounds the text with its NUL up to a multiple of 4, after the 8 bytes of tag and tick: 5
    // characters give 9 & ~3 = 8, so the words start at 16; 3 characters give 4, so they start at
    // 12.
    const std::size_t textEnd = 8 + ((t.format.size() + 4) & ~std::size_t{3});   // NUL-padded to words
    if (textEnd > p.size()) { return false; }
    std::vector<std::uint8_t> words(p.begin() + static_cast<std::ptrdiff_t>(textEnd), p.end());
    Cursor w(words);
    for (std::uint32_t v = 0; w.U32(v);) { t.args.push_back(v); }
    return true;
}

// A failed decode may have filled part of the record, so that is thrown away and Other takes the
// whole payload.
template <typename T, typename F>
Record Try(const Frame& f, F decode)
{
    T record;
    Cursor c(f.payload);
    if (decode(c, record)) { return record; }
    return Other{f.flow, f.payload};
}

}  // namespace

Record Decode(const Frame& f)
{
    switch (f.flow) {
    case SXS_TRACE_RECORD: return Try<Trace>(f, DecodeTrace);
    case SXS_DUMP_RECORD:  return Try<Dump>(f, DecodeDump);
    case SXS_SPY_RECORD:   return Try<SpyRecord>(f, DecodeSpy);
    case HAL_HOST_FLOW_STAMP:
        return Try<Stamp>(f, [](Cursor& c, Stamp& s) {
            std::uint32_t word = 0;
            if (!c.U32(word) || !c.U32(s.upTime)) { return false; }
            s.frame = word & HAL_HOST_STAMP_FRAME_MASK;
            s.lost = word >> HAL_HOST_STAMP_LOST_SHIFT;
            return true;
        });
    case SXS_RPC_RSP_RECORD:
        // The comma expression makes the result true after the copy, so an answer with no bytes
        // after its id still counts.
        return Try<RpcAnswer>(f, [](Cursor& c, RpcAnswer& a) { return c.U32(a.id) && ((a.bytes = c.Rest()), true); });
    case SXS_RMT_MBX_RECORD:
        return Try<MailboxItem>(f, [](Cursor& c, MailboxItem& m) {
            std::uint16_t unused = 0;
            return c.U8(m.mbx) && c.U8(m.status) && c.U16(unused) && ((m.bytes = c.Rest()), true);
        });
    case SXS_RMT_INIT_RECORD: return RemoteInit{};
    case kTextTraceFlow: {
        TextTrace t;
        if (DecodeTextTrace(f.payload, t)) { return t; }
        return Other{f.flow, f.payload};
    }
    default: return Other{f.flow, f.payload};
    }
}

std::vector<bool> FormatArguments(const std::string& format)
{
    const sxs_FormatArgs a = sxs_ScanFormat(format.c_str(), static_cast<u32>(format.size()));
    std::vector<bool> text(a.count);
    // The mask is read for 32 arguments at most, as a shift by 32 or more would be undefined;
    // later ones stay marked as words.
    for (u32 i = 0; i < a.count && i < 32; ++i) { text[i] = (a.textMask >> i) & 1u; }
    return text;
}

namespace {

// The arguments of a format, taken in order.
class ArgReader {
public:
    explicit ArgReader(const std::vector<Arg>& args) : args_(args) {}
    // The next argument as a word; false when it is missing or travelled as a string.
    bool Word(std::uint32_t& v)
    {
        if (next_ >= args_.size()) { return false; }
        v = args_[next_].word;
        // A string argument is used up even though the result is false, so the conversions after
        // it still meet their own arguments.
        return !args_[next_++].text;
    }
    // Moves on only when the argument is a string; otherwise Convert reads the same one with Word.
    const Arg* Text() { return next_ < args_.size() && args_[next_].text ? &args_[next_++] : nullptr; }
    void Skip() { ++next_; }

private:
    const std::vector<Arg>& args_;
    std::size_t next_ = 0;
};

// One conversion rebuilt as flags, width and precision without length modifiers, '*' resolved;
// `at` is left on the conversion character.
std::string Directive(const std::string& format, std::size_t& at, ArgReader& args)
{
    std::string directive = "%";
    for (; at < format.size() && std::strchr("-+ #0", format[at]) != nullptr; ++at) { directive += format[at]; }
    for (; at < format.size() && (format[at] == '*' || format[at] == '.' || std::isdigit(static_cast<unsigned char>(format[at]))); ++at) {
        std::uint32_t star = 0;
        if (format[at] != '*') { directive += format[at]; continue; }
        args.Word(star);
        // Keeps a width or precision within 0 to 256: -5 gives 0, 1000 gives 256, and a missing
        // argument leaves 0.
        directive += std::to_string(std::min<std::int32_t>(std::max<std::int32_t>(static_cast<std::int32_t>(star), 0), 256));
    }
    // A word argument is 32 bits here, so a kept modifier could make snprintf fetch another type:
    // %08lx goes on as %08x.
    while (at < format.size() && std::strchr("hlLqjzt", format[at]) != nullptr) { ++at; }
    return directive;
}

std::string Convert(const std::string& directive, char conversion, ArgReader& args)
{
    char text[512];
    std::uint32_t v = 0;
    if (conversion == 's') {
        if (const Arg* a = args.Text()) {
            std::snprintf(text, sizeof text, (directive + 's').c_str(), a->str.c_str());
        } else {
            args.Word(v);
            std::snprintf(text, sizeof text, "<0x%08x>", v);   // the target sent the address only
        }
        return text;
    }
    if (std::strchr("diouxXcp", conversion) == nullptr) {
        args.Skip();   // %n and floating point: nothing the target sends can show them
        return "<?>";
    }
    if (!args.Word(v)) { return "<?>"; }
    switch (conversion) {
    case 'd': case 'i': std::snprintf(text, sizeof text, (directive + 'd').c_str(), static_cast<std::int32_t>(v)); break;
    case 'c':           std::snprintf(text, sizeof text, (directive + 'c').c_str(), static_cast<int>(v & 0xFF)); break;
    case 'p':           std::snprintf(text, sizeof text, "0x%08x", v); break;
    default:            std::snprintf(text, sizeof text, (directive + conversion).c_str(), v); break;
    }
    return text;
}

}  // namespace

// Example: "%5ld%%" with 42 gives the directive "%5", then 42 padded to five places, then a plain
// % that takes no argument.
std::string Format(const std::string& format, const std::vector<Arg>& args)
{
    std::string out;
    ArgReader reader(args);
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') { out += format[i]; continue; }
        if (i + 1 < format.size() && format[i + 1] == '%') { out += '%'; ++i; continue; }
        std::size_t at = i + 1;
        const std::string directive = Directive(format, at, reader);
        // The format ended inside a conversion; the piece is copied as it stands.
        if (at == format.size()) { out += format.substr(i); break; }
        out += Convert(directive, format[at], reader);
        i = at;
    }
    return out;
}

}  // namespace trace
