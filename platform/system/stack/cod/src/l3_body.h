// The engine of the layer-3 message decoders: each message lists its mandatory fields and
// its optional and conditional IEs in tables; the engine reads them in message order with
// the length checks, traces and results that all coders share.
#pragma once

#include "cod_bits.h"
#include "cod_records.h"
#include "cod_results.h"

#include <array>
#include <span>

namespace l3 {

// Decodes an IE value of `bits` bits at `offset` into the message record; returns the bits
// it read (anything else is a failure).
using IeDecoder = long (*)(const UINT8* buffer, long offset, void* message, long bits);

enum class Shape : UINT8 { Fixed, Lv, Rest };

// A mandatory field. Fixed: `width` bits at the offset plus `skip` (4 for the low half of a
// nibble pair), then the offset moves on by `advance`. Lv: a length octet and minOctets to
// maxOctets value octets. A field that cannot be read fails the message with `failure`.
struct MandatoryField {
    const char* name;
    IeDecoder decode;  // nullptr: passed over
    Shape shape;
    UINT8 width;
    UINT8 skip;
    UINT8 advance;
    UINT16 minOctets;
    UINT16 maxOctets;
    int failure;
};

constexpr MandatoryField Fixed(const char* name, IeDecoder decode, UINT8 bits)
{
    return {name, decode, Shape::Fixed, bits, 0, bits, 0, 0, COD_ERR_TOO_SHORT};
}
// Nibble pairs: the first field of the pair is the low nibble, the second the high one.
constexpr MandatoryField LowNibble(const char* name, IeDecoder decode)
{
    return {name, decode, Shape::Fixed, 4, 4, 0, 0, 0, COD_ERR_TOO_SHORT};
}
constexpr MandatoryField HighNibble(const char* name, IeDecoder decode)
{
    return {name, decode, Shape::Fixed, 4, 0, 8, 0, 0, COD_ERR_TOO_SHORT};
}
constexpr MandatoryField Lv(const char* name, IeDecoder decode, UINT16 minOctets, UINT16 maxOctets)
{
    return {name, decode, Shape::Lv, 0, 0, 0, minOctets, maxOctets, COD_ERR_TOO_SHORT};
}
// Everything up to the end of the message, decoded as one value.
constexpr MandatoryField Rest(const char* name, IeDecoder decode)
{
    return {name, decode, Shape::Rest, 0, 0, 0, 0, 0, COD_ERR_TOO_SHORT};
}
// A field of a shape the message picks itself (a conditional IE without IEI).
constexpr MandatoryField ConditionalFixed(const char* name, IeDecoder decode, UINT8 bits)
{
    return {name, decode, Shape::Fixed, bits, 0, bits, 0, 0, COD_ERR_COND_IE_BAD};
}

enum class Format : UINT8 { Tv, HalfTv, Tlv };

// An optional IE, or a conditional one (`required` tells when it must be there). Tv: IEI
// and `minBits` value bits; HalfTv: IEI nibble (`iei` 0xN0) and a 4-bit value; Tlv: IEI,
// length octet and minBits to maxBits value bits.
struct OptionalIe {
    const char* name;
    UINT8 iei;
    Format format;
    UINT16 minBits;
    UINT16 maxBits;
    UINT16 present;  // offset of the presence flag in the message record
    IeDecoder decode;  // nullptr: checked and passed over
    bool (*required)(const void* message);
    int cutFailure;    // 0: an IE cut by the end or undecodable is dropped; else the result
};

constexpr OptionalIe Tv(const char* name, UINT8 iei, UINT16 octets, UINT16 present, IeDecoder decode)
{
    return {name, iei, Format::Tv, UINT16(8 * octets), UINT16(8 * octets), present, decode, nullptr, 0};
}
constexpr OptionalIe HalfTv(const char* name, UINT8 iei, UINT16 present, IeDecoder decode)
{
    return {name, iei, Format::HalfTv, 4, 4, present, decode, nullptr, 0};
}
constexpr OptionalIe Tlv(const char* name, UINT8 iei, UINT16 minOctets, UINT16 maxOctets, UINT16 present,
                         IeDecoder decode)
{
    return {name, iei, Format::Tlv, UINT16(8 * minOctets), UINT16(8 * maxOctets), present, decode, nullptr, 0};
}
// A type-2 IE: the IEI alone, which only sets the presence flag.
constexpr OptionalIe T(const char* name, UINT8 iei, UINT16 present)
{
    return Tv(name, iei, 0, present, nullptr);
}
// A conditional IE that is cut or cannot be decoded fails the message (-8).
constexpr OptionalIe Conditional(OptionalIe ie, bool (*required)(const void* message))
{
    ie.required = required;
    ie.cutFailure = COD_ERR_COND_IE_BAD;
    return ie;
}
// An optional IE whose loss fails the message with `failure` instead of being dropped.
constexpr OptionalIe FailsWhenCut(OptionalIe ie, int failure)
{
    ie.cutFailure = failure;
    return ie;
}

// Conditional presence: Condition holds and none of the presence flags Others is set.
template <typename Message, bool (*Condition)(const Message&), auto... Others>
bool RequiredAlone(const void* message)
{
    const Message& m = *static_cast<const Message*>(message);
    return Condition(m) && ((m.*Others == 0) && ...);
}

// The stop list of a message: one entry per optional IE in message order, then, when a
// mandatory part follows them (rest octets), an entry that any octet matches.
template <size_t N>
constexpr std::array<TEDTLVSkipItem, N + 2> StopsFor(const std::array<OptionalIe, N>& ies, bool mandatoryFollows)
{
    std::array<TEDTLVSkipItem, N + 2> stops{};
    for (size_t i = 0; i < N; ++i) {
        stops[i] = {ies[i].iei, UINT8(ies[i].format == Format::HalfTv ? 0xF0 : 0xFF), ED_SKIP_ENTRY};
    }
    stops[N] = {0, 0, mandatoryFollows ? ED_SKIP_LAST : ED_SKIP_END};
    stops[N + 1] = {0, 0, ED_SKIP_END};
    return stops;
}

class BodyReader {
public:
    // site: first trace site number of this message; rows add to it.
    BodyReader(const UINT8* buffer, long start, long length, void* message, UINT32 site)
        : buffer_(buffer), start_(start), offset_(start), end_(start + (length > 0 ? length : 0)),
          message_(message), site_(site) {}

    // 0, or the message's failure.
    [[nodiscard]] int Read(const MandatoryField& field, size_t row);
    // Scans for ies[i] with the stop list from its own entry; 0, or the message's failure.
    [[nodiscard]] int Read(std::span<const OptionalIe> ies, const TEDTLVSkipItem* stops, size_t i);
    // Presence of each conditional IE against its condition, in message order.
    [[nodiscard]] int CheckConditions(std::span<const OptionalIe> ies) const;
    // Passes over the IEs left before the end; false when one cannot be sized.
    [[nodiscard]] bool SkipToEnd();

    long Offset() const { return offset_; }
    long End() const { return end_; }
    long Consumed() const { return offset_ - start_; }

private:
    UINT8& PresenceOf(const OptionalIe& ie) const { return static_cast<UINT8*>(message_)[ie.present]; }
    int Dropped(const OptionalIe& ie, size_t row, bool cut);

    const UINT8* buffer_;
    long start_;
    long offset_;
    long end_;
    void* message_;
    UINT32 site_;
};

struct BodyTable {
    UINT32 site;
    std::span<const MandatoryField> mandatory;
    std::span<const OptionalIe> optional;
    const TEDTLVSkipItem* stops;
};

// Mandatory fields, optional IEs, then the conditions; bits consumed or the failure.
long DecodeBody(const BodyTable& body, const UINT8* buffer, long offset, void* message, long length);

// The message decoder: the body decoder behind a header of HeaderBits that the dispatcher
// has checked (protocol discriminator and message type, and for CCCH messages the L2
// pseudo length before them).
template <long HeaderBits, typename Message, long (*Body)(const UINT8*, long, Message*, long)>
long WithHeader(const UINT8* buffer, long offset, Message* message, long length)
{
    const long consumed = Body(buffer, offset + HeaderBits, message, length - HeaderBits);
    return consumed < 0 ? consumed : consumed + HeaderBits;
}

// ---- Value decoders over member paths ---------------------------------------------------

template <auto Decoder, auto... Path>
long Ie(const UINT8* buffer, long offset, void* message, long bits)
{
    return Decoder(buffer, offset, &cod::MemberOf<Path...>(message), bits);
}

// A value of up to 8 bits.
template <auto... Path>
long Value(const UINT8* buffer, long offset, void* message, long bits)
{
    cod::MemberOf<Path...>(message) = static_cast<UINT8>(EDBitsToInt(buffer, offset, bits));
    return bits;
}

// 1 when the value is not 0.
template <auto... Path>
long NonZero(const UINT8* buffer, long offset, void* message, long bits)
{
    cod::MemberOf<Path...>(message) = EDBitsToInt(buffer, offset, bits) != 0 ? 1 : 0;
    return bits;
}

// A fixed octet array filled whole; -1 for any other length.
template <auto... Path>
long Array(const UINT8* buffer, long offset, void* message, long bits)
{
    auto& array = cod::MemberOf<Path...>(message);
    if (bits != static_cast<long>(sizeof array) * 8) {
        return -1;
    }
    EDCopyBits(array, 0, buffer, offset, bits);
    return bits;
}

// An octet string {value, usedBits}; -1 when longer than value.
template <auto... Path>
long Octets(const UINT8* buffer, long offset, void* message, long bits)
{
    auto& string = cod::MemberOf<Path...>(message);
    if (bits > static_cast<long>(sizeof string.value) * 8) {
        return -1;
    }
    EDCopyBits(string.value, 0, buffer, offset, bits);
    string.usedBits = bits;
    return bits;
}

}  // namespace l3

namespace l3 {

// The message decoder of the layer-3 messages of mobility management and call control: a
// header of protocol discriminator and message type.
template <typename Message, long (*Body)(const UINT8*, long, Message*, long)>
long WithL3Header(const UINT8* buffer, long offset, Message* message, long length)
{
    return WithHeader<16, Message, Body>(buffer, offset, message, length);
}

}  // namespace l3

// Defines DECODE_BODY_c_M over the table Body and DECODE_c_M as Decoder<c_M, DECODE_BODY_c_M>
// (extern "C" names cannot come from a template).
#define L3_DEFINE_DECODERS(M, Body, Decoder)                                                           \
    extern "C" long DECODE_BODY_c_##M(const UINT8* Buffer, long BitOffset, c_##M* Destin, long Length) \
    {                                                                                                  \
        return l3::DecodeBody(Body, Buffer, BitOffset, Destin, Length);                                \
    }                                                                                                  \
    extern "C" long DECODE_c_##M(const UINT8* Buffer, long BitOffset, c_##M* Destin, long Length)      \
    {                                                                                                  \
        return Decoder<c_##M, DECODE_BODY_c_##M>(Buffer, BitOffset, Destin, Length);                   \
    }
