// The immediate-assignment family received on the CCCH (TS 44.018 9.1.18 to 9.1.20). The
// L2 pseudo length is not interpreted: the message runs to the length the caller gives,
// and the rest octets from the last IE to that length.
#include "cod_rr_msgs.h"
#include "cod_trace.h"
#include "l3_body.h"

#include <cstddef>

namespace {

using namespace l3;
// Decodes the CCCH assignment messages into their C records. Each outer decoder passes its body
// decoder to WithHeader together with the 24-bit header size. The reject body is described wholly
// by a table for DecodeBody, while the other bodies drive a BodyReader themselves: mandatory
// fields through ReadAll, then StartingTimeAndRestOctets for the end of the message. The reader
// carries the position from one step to the next, so the calls must follow the order of the fields
// on the air. In IMMEDIATE ASSIGNMENT the first field also decides how the next one is read.
constexpr long kHeader = 24;  // L2 pseudo length, protocol discriminator, message type
// Base of the trace sites in StartingTimeAndRestOctets: 9000 reports a position past the end, 9001
// rest octets that failed to decode. Both assignment messages share them, and at 9001 the traced
// name tells which message it was.
constexpr UINT32 kSiteRestOctets = 9000;

// [0x7C Starting Time], then the rest octets up to the end, which rest must consume.
template <typename M>
constexpr std::array<OptionalIe, 1> kStartingTime{{
    Tv("ST", 0x7C, 2, offsetof(M, ST_Present), Ie<DECODE_c_TStartingTime, &M::ST>),
}};
template <typename M>
constexpr auto kStartingTimeStops = StopsFor(kStartingTime<M>, true);

// Finishes a body whose mandatory fields have been read. M selects the record whose ST members the
// optional row fills, so it must be the type the reader was built on. The result is the body's bit
// count, or a non-zero code passed on from the reader or set here.
template <typename M, typename Rest>
long StartingTimeAndRestOctets(BodyReader& reader, const UINT8* buffer, Rest* rest,
                               long (*decodeRest)(const UINT8*, long, Rest*, long), const char* restName)
{
    if (const int rc = reader.Read(kStartingTime<M>, kStartingTimeStops<M>.data(), 0); rc != 0) {
        return rc;
    }
    // This test comes before the subtraction so that restBits cannot be negative. A position
    // exactly at the end passes, and the rest decoder is then called with 0 bits.
    if (reader.Offset() > reader.End()) {
        cod_TraceError(kSiteRestOctets, CodTrace::TooShort, "EndOfL2Length");
        return COD_ERR_TOO_SHORT;
    }
    const long restBits = reader.End() - reader.Offset();
    // The rest decoder must account for every remaining bit. With 80 bits left only a return of 80
    // is accepted; 72 or a negative error both end as COD_ERR_TOO_SHORT.
    if (decodeRest(buffer, reader.Offset(), rest, restBits) != restBits) {
        cod_TraceError(kSiteRestOctets + 1, CodTrace::ErrorDecoding, restName);
        return COD_ERR_TOO_SHORT;
    }
    // The rest octets were decoded straight from the buffer, not through the reader, so their bits
    // are added to its count here.
    return reader.Consumed() + restBits;
}

// Reads the fields in table order and stops at the first non-zero code. firstRow keeps row numbers
// running across several tables: kIaTail starts at 2, after row 0 for the head and row 1 for the
// channel description.
long ReadAll(BodyReader& reader, std::span<const MandatoryField> fields, size_t firstRow = 0)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        if (const int rc = reader.Read(fields[i], firstRow + i); rc != 0) {
            return rc;
        }
    }
    return 0;
}

// IMMEDIATE ASSIGNMENT: a channel description for a dedicated channel, or a packet channel
// description for a TBF, as the dedicated mode or TBF nibble says.
using Ia = c_IMM_ASS;
// Only the high nibble has a row; the other half of this octet is not stored.
constexpr MandatoryField kIaHead[] = {
    HighNibble("DediOrTbf", Ie<DECODE_c_TDedicatedModeOrTbf, &Ia::DediOrTbf>),
};
// This row and kIaPChDesc describe the same 24 bits in two ways. One of them is read per message,
// always as row 1.
constexpr MandatoryField kIaChDesc = ConditionalFixed("ChDesc", Ie<DECODE_c_TChDesc, &Ia::ChDesc>, 24);
constexpr MandatoryField kIaPChDesc =
    ConditionalFixed("PChDesc", Ie<DECODE_c_Packet_Channel_Description, &Ia::PChDesc>, 24);
constexpr MandatoryField kIaTail[] = {
    Fixed("ReqRef", Ie<DECODE_c_TReqRef, &Ia::ReqRef>, 24),
    Fixed("TimAdv", Value<&Ia::TimAdv>, 8),
    Lv("MobAlloc", Octets<&Ia::MobAlloc>, 0, 8),
};

// IMMEDIATE ASSIGNMENT EXTENDED
using Iax = c_IMM_ASS_EXT;
// PageMode has no store function, so its value does not reach the record. Both channel
// descriptions are plain TChDesc here, so no field has to choose between layouts.
constexpr MandatoryField kIaxFields[] = {
    Fixed("PageMode", nullptr, 8),
    Fixed("ChDesc1", Ie<DECODE_c_TChDesc, &Iax::ChDesc1>, 24),
    Fixed("ReqRef1", Ie<DECODE_c_TReqRef, &Iax::ReqRef1>, 24),
    Fixed("TimAdv1", Value<&Iax::TimAdv1>, 8),
    Fixed("ChDesc2", Ie<DECODE_c_TChDesc, &Iax::ChDesc2>, 24),
    Fixed("ReqRef2", Ie<DECODE_c_TReqRef, &Iax::ReqRef2>, 24),
    Fixed("TimAdv2", Value<&Iax::TimAdv2>, 8),
    Lv("MobAlloc", Octets<&Iax::MobAlloc>, 0, 4),
};

// IMMEDIATE ASSIGNMENT REJECT: four request references, each with its wait indication; the
// IAR rest octets are not decoded.
using Iar = c_IMM_ASS_REJ;
constexpr MandatoryField kIarFields[] = {
    Fixed("PageMode", nullptr, 8),
    Fixed("ReqRef1", Ie<DECODE_c_TReqRef, &Iar::ReqRef1>, 24), Fixed("WaitInd1", Value<&Iar::WaitInd1>, 8),
    Fixed("ReqRef2", Ie<DECODE_c_TReqRef, &Iar::ReqRef2>, 24), Fixed("WaitInd2", Value<&Iar::WaitInd2>, 8),
    Fixed("ReqRef3", Ie<DECODE_c_TReqRef, &Iar::ReqRef3>, 24), Fixed("WaitInd3", Value<&Iar::WaitInd3>, 8),
    Fixed("ReqRef4", Ie<DECODE_c_TReqRef, &Iar::ReqRef4>, 24), Fixed("WaitInd4", Value<&Iar::WaitInd4>, 8),
};
constexpr BodyTable kIar{8000, kIarFields, {}, nullptr};

}  // namespace

extern "C" long DECODE_BODY_c_IMM_ASS(const UINT8* Buffer, long BitOffset, c_IMM_ASS* Destin, long Length)
{
    BodyReader reader(Buffer, BitOffset, Length, Destin, 10000);
    if (const long rc = ReadAll(reader, kIaHead); rc != 0) {
        return rc;
    }
    // This can only be tested after kIaHead has been read, because that read fills DediOrTbf. The
    // presence flag of the chosen description is set after its read succeeds, so a failure leaves
    // it untouched.
    const bool tbf = Destin->DediOrTbf.TBF == 1;
    if (const int rc = reader.Read(tbf ? kIaPChDesc : kIaChDesc, 1); rc != 0) {
        return rc;
    }
    (tbf ? Destin->PChDesc_Present : Destin->ChDesc_Present) = 1;
    if (const long rc = ReadAll(reader, kIaTail, 2); rc != 0) {
        return rc;
    }
    return StartingTimeAndRestOctets<Ia>(reader, Buffer, &Destin->IARestOctets, DECODE_c_IA_Rest_Octets,
                                     "IARestOctets");
}

extern "C" long DECODE_BODY_c_IMM_ASS_EXT(const UINT8* Buffer, long BitOffset, c_IMM_ASS_EXT* Destin,
                                          long Length)
{
    BodyReader reader(Buffer, BitOffset, Length, Destin, 11000);
    if (const long rc = ReadAll(reader, kIaxFields); rc != 0) {
        return rc;
    }
    return StartingTimeAndRestOctets<Iax>(reader, Buffer, &Destin->IAXRestOctets, DECODE_c_IAX_Rest_Octets,
                                     "IAXRestOctets");
}

// The table alone is enough here, since nothing depends on an earlier value and no rest octets are
// decoded.
extern "C" long DECODE_BODY_c_IMM_ASS_REJ(const UINT8* Buffer, long BitOffset, c_IMM_ASS_REJ* Destin,
                                          long Length)
{
    return DecodeBody(kIar, Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_IMM_ASS(const UINT8* Buffer, long BitOffset, c_IMM_ASS* Destin, long Length)
{
    return WithHeader<kHeader, c_IMM_ASS, DECODE_BODY_c_IMM_ASS>(Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_IMM_ASS_EXT(const UINT8* Buffer, long BitOffset, c_IMM_ASS_EXT* Destin, long Length)
{
    return WithHeader<kHeader, c_IMM_ASS_EXT, DECODE_BODY_c_IMM_ASS_EXT>(Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_IMM_ASS_REJ(const UINT8* Buffer, long BitOffset, c_IMM_ASS_REJ* Destin, long Length)
{
    return WithHeader<kHeader, c_IMM_ASS_REJ, DECODE_BODY_c_IMM_ASS_REJ>(Buffer, BitOffset, Destin, Length);
}
