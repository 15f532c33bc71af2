// The engine of the layer-3 message encoders: each message lists its fields in message order
// in a table; the engine writes the header, then every field whose condition holds, with the
// framing of its format, the traces and the results that all encoders share.
#pragma once

#include "cod_bits.h"
#include "cod_records.h"
#include "cod_results.h"

#include <span>

namespace l3 {

// Writes a value at `offset` from the message record; returns the bits written, or a negative
// value when the record holds no value that can be written (a length outside its array).
using IeEncoder = long (*)(UINT8* buffer, long offset, const void* message);

// V: the value in place; LowNibble/HighNibble: half-octet pairs, the first of the pair in the
// low nibble; Lv/Tlv: a length octet (bits written / 8) before the value; Tv/HalfTv: the IEI
// (0xN0 for a half-octet IEI) before the value; T: the IEI alone.
enum class Layout : UINT8 { V, LowNibble, HighNibble, Lv, Tv, HalfTv, Tlv, T };

struct OutField {
    const char* name;
    Layout layout;
    UINT8 iei;
    bool (*when)(const void* message);  // nullptr: always written
    IeEncoder encode;                   // nullptr for T
};

constexpr OutField V(const char* name, IeEncoder encode) { return {name, Layout::V, 0, nullptr, encode}; }
constexpr OutField LowNibble(const char* name, IeEncoder encode)
{
    return {name, Layout::LowNibble, 0, nullptr, encode};
}
constexpr OutField HighNibble(const char* name, IeEncoder encode)
{
    return {name, Layout::HighNibble, 0, nullptr, encode};
}
constexpr OutField Lv(const char* name, IeEncoder encode) { return {name, Layout::Lv, 0, nullptr, encode}; }
constexpr OutField Tv(const char* name, UINT8 iei, bool (*when)(const void*), IeEncoder encode)
{
    return {name, Layout::Tv, iei, when, encode};
}
constexpr OutField HalfTv(const char* name, UINT8 iei, bool (*when)(const void*), IeEncoder encode)
{
    return {name, Layout::HalfTv, iei, when, encode};
}
constexpr OutField Tlv(const char* name, UINT8 iei, bool (*when)(const void*), IeEncoder encode)
{
    return {name, Layout::Tlv, iei, when, encode};
}
constexpr OutField T(const char* name, UINT8 iei, bool (*when)(const void*))
{
    return {name, Layout::T, iei, when, nullptr};
}

// A message: its header writer (bits written) and its fields. site: first trace site; rows
// add to it.
struct MessageOut {
    UINT32 site;
    long (*header)(UINT8* buffer, long offset, const void* message);
    std::span<const OutField> fields;
};

// Mode 0 writes the header, then the body; any other Mode the body alone. Bits written, or
// -1 after the trace "Error encoding subfield " + the field's name.
long EncodeMessage(const MessageOut& message, UINT8* buffer, long offset, const void* record, long mode);

// ---- Conditions -------------------------------------------------------------------------

// The presence flag is set.
template <auto Member>
bool Flag(const void* message)
{
    return cod::MemberOf<Member>(const_cast<void*>(message)) != 0;
}

// The first flag is set and the second is not.
template <auto Set, auto Clear>
bool FlagWithout(const void* message)
{
    return Flag<Set>(message) && !Flag<Clear>(message);
}

// ---- Value encoders over member paths -----------------------------------------------------

template <auto... Path>
const auto& Read(const void* message)
{
    return cod::MemberOf<Path...>(const_cast<void*>(message));
}

// The Bits low bits of a value.
template <long Bits, auto... Path>
long Put(UINT8* buffer, long offset, const void* message)
{
    EDIntToBits(buffer, offset, static_cast<UINT32>(Read<Path...>(message)), Bits);
    return Bits;
}

// One bit: 1 when the value is not 0.
template <auto... Path>
long PutFlag(UINT8* buffer, long offset, const void* message)
{
    EDIntToBits(buffer, offset, Read<Path...>(message) != 0 ? 1 : 0, 1);
    return 1;
}

// A fixed octet array, whole.
template <auto... Path>
long PutArray(UINT8* buffer, long offset, const void* message)
{
    const auto& array = Read<Path...>(message);
    EDCopyBits(buffer, offset, array, 0, 8 * static_cast<long>(sizeof array));
    return 8 * static_cast<long>(sizeof array);
}

// An octet string {value, usedBits}: usedBits bits; -1 when usedBits is negative, not whole
// octets or beyond value (the record would be read past its array).
template <auto... Path>
long PutString(UINT8* buffer, long offset, const void* message)
{
    const auto& string = Read<Path...>(message);
    const long bits = string.usedBits;
    if (bits < 0 || bits % 8 != 0 || bits > 8 * static_cast<long>(sizeof string.value)) {
        return -1;
    }
    EDCopyBits(buffer, offset, string.value, 0, bits);
    return bits;
}

// An IE record through its own encoder.
template <auto Encoder, auto... Path>
long With(UINT8* buffer, long offset, const void* message)
{
    return Encoder(buffer, offset, &Read<Path...>(message));
}

// A constant value of Bits bits (spare bits, fixed lengths).
template <long Bits, UINT32 Value>
long Constant(UINT8* buffer, long offset, const void*)
{
    EDIntToBits(buffer, offset, Value, Bits);
    return Bits;
}

}  // namespace l3

// Defines L3_ENCODE_c_M over the message table Table and ENCODE_c_M, which writes the header
// too (extern "C" names cannot come from a template).
#define L3_DEFINE_ENCODERS(M, Table)                                                                 \
    extern "C" long L3_ENCODE_c_##M(UINT8* Buffer, long BitOffset, const c_##M* Source, long Mode)   \
    {                                                                                                \
        return l3::EncodeMessage(Table, Buffer, BitOffset, Source, Mode);                            \
    }                                                                                                \
    extern "C" long ENCODE_c_##M(UINT8* Buffer, long BitOffset, const c_##M* Source)                 \
    {                                                                                                \
        return L3_ENCODE_c_##M(Buffer, BitOffset, Source, 0);                                        \
    }
