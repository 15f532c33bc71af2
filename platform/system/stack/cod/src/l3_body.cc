/*
 * Decodes a layer-3 message body into a record by walking two tables. DecodeBody reads the
 * mandatory rows, then scans for the optional IEs in table order, then checks the conditions, and
 * stops at the first failure. The rows share one cursor, offset_, which only moves forward, so
 * table order must be message order. A presence flag is set when its IE is found but not cleared
 * when the IE is absent, so the record must arrive with its flags at 0.
 */
#include "l3_body.h"

#include "cod_trace.h"

namespace l3 {
namespace {

constexpr UINT32 kSitesPerRow = 8;
// Keeps the sites of optional rows apart from the mandatory ones, as long as there are at most 32
// mandatory rows and CodTrace values stay below 8. Optional IE 1 is row 33, so its numbers start
// at base + 264.
constexpr size_t kOptionalRowBase = 32;

UINT32 Site(UINT32 base, size_t row, CodTrace text)
{
    return base + static_cast<UINT32>(row) * kSitesPerRow + static_cast<UINT32>(text);
}

}  // namespace

int BodyReader::Read(const MandatoryField& field, size_t row)
{
    // A nibble pair at offset 16 reads its low half at 20 without moving offset_, then its high
    // half at 16 and moves on to 24.
    long valueAt = offset_ + field.skip;
    long valueBits = field.width;
    long advance = field.advance;
    if (field.shape == Shape::Lv) {
        if (end_ - offset_ < 8) {
            cod_TraceError(Site(site_, row, CodTrace::TooShort), CodTrace::TooShort, field.name);
            return field.failure;
        }
        const long octets = EDBitsToInt(buffer_, offset_, 8);
        if (octets < field.minOctets || octets > field.maxOctets) {
            cod_TraceError(Site(site_, row, CodTrace::SizeError), CodTrace::SizeError, field.name);
            return COD_ERR_IE_LENGTH;
        }
        valueAt = offset_ + 8;
        valueBits = 8 * octets;
        advance = 8 + valueBits;
    } else if (field.shape == Shape::Rest) {
        valueBits = end_ - offset_;
        advance = valueBits;
    }
    if (end_ - valueAt < valueBits || end_ - offset_ < advance) {
        cod_TraceError(Site(site_, row, CodTrace::TooShort), CodTrace::TooShort, field.name);
        return field.failure;
    }
    if (field.decode != nullptr && field.decode(buffer_, valueAt, message_, valueBits) != valueBits) {
        cod_TraceError(Site(site_, row, CodTrace::ErrorDecoding), CodTrace::ErrorDecoding, field.name);
        return field.failure;
    }
    offset_ += advance;
    return 0;
}

int BodyReader::Dropped(const OptionalIe& ie, size_t row, bool cut)
{
    const CodTrace text = cut ? CodTrace::TooShort : CodTrace::ErrorDecoding;
    cod_TraceError(Site(site_, kOptionalRowBase + row, text), text, ie.name);
    PresenceOf(ie) = 0;
    return ie.cutFailure;
}

int BodyReader::Read(std::span<const OptionalIe> ies, const TEDTLVSkipItem* stops, size_t i)
{
    const OptionalIe& ie = ies[i];
    const bool half = ie.format == Format::HalfTv;
    // The stop list starts at this IE's own entry. A later IE ends the scan with offset_ still on
    // it, ready for its own row, while an earlier IE that is repeated no longer has an entry to
    // stop at.
    const int found = EDGetIE(half ? ie.iei >> 4 : ie.iei, half ? 4 : 8, buffer_, &offset_, end_, KnownL3IEs,
                              KNOWN_L3_IES_SEARCHED, stops + i);
    if (found < 0) {
        return found;
    }
    if (found == ED_IE_ABSENT) {
        return 0;
    }
    long valueAt = offset_ + (half ? 4 : 8);
    long valueBits = ie.minBits;
    if (ie.format == Format::Tlv) {
        if (end_ - offset_ < 16) {
            // With offset_ at the end, the scans for the remaining IEs report them absent.
            offset_ = end_;
            return Dropped(ie, i, true);
        }
        valueBits = 8L * EDBitsToInt(buffer_, offset_ + 8, 8);
        // The range is checked before the cut, so a length outside it fails the message even for
        // an IE that would merely be dropped when cut.
        if (valueBits < ie.minBits || valueBits > ie.maxBits) {
            cod_TraceError(Site(site_, kOptionalRowBase + i, CodTrace::SizeError), CodTrace::SizeError, ie.name);
            return COD_ERR_IE_LENGTH;
        }
        valueAt = offset_ + 16;
    }
    if (end_ - valueAt < valueBits) {
        offset_ = end_;
        return Dropped(ie, i, true);
    }
    // Moving on before decoding means the next row starts after this IE even when it is dropped.
    offset_ = valueAt + valueBits;
    PresenceOf(ie) = 1;
    if (ie.decode != nullptr && ie.decode(buffer_, valueAt, message_, valueBits) != valueBits) {
        return Dropped(ie, i, false);
    }
    return 0;
}

int BodyReader::CheckConditions(std::span<const OptionalIe> ies) const
{
    // Must run after all IEs are read, because a condition may look at the flags of IEs later in
    // the table.
    for (size_t i = 0; i < ies.size(); ++i) {
        const OptionalIe& ie = ies[i];
        if (ie.required == nullptr) {
            continue;
        }
        const bool present = PresenceOf(ie) != 0;
        const bool required = ie.required(message_);
        if (present && !required) {
            cod_TraceError(Site(site_, kOptionalRowBase + i, CodTrace::UnexpectedCond), CodTrace::UnexpectedCond,
                           ie.name);
            return COD_ERR_UNEXPECTED_COND_IE;
        }
        if (!present && required) {
            cod_TraceError(Site(site_, kOptionalRowBase + i, CodTrace::MissingCond), CodTrace::MissingCond, ie.name);
            return COD_ERR_MISSING_COND_IE;
        }
    }
    return 0;
}

bool BodyReader::SkipToEnd()
{
    // No IEI equals -1: the scan passes over every IE and stops only at the end (-4).
    return EDGetIE(-1, 8, buffer_, &offset_, end_, KnownL3IEs, KNOWN_L3_IES_SEARCHED, nullptr) ==
           COD_ERR_END_WITHOUT_STOP;
}

long DecodeBody(const BodyTable& body, const UINT8* buffer, long offset, void* message, long length)
{
    BodyReader reader(buffer, offset, length, message, body.site);
    for (size_t row = 0; row < body.mandatory.size(); ++row) {
        if (const int rc = reader.Read(body.mandatory[row], row); rc != 0) {
            return rc;
        }
    }
    for (size_t i = 0; i < body.optional.size(); ++i) {
        if (const int rc = reader.Read(body.optional, body.stops, i); rc != 0) {
            return rc;
        }
    }
    if (const int rc = reader.CheckConditions(body.optional); rc != 0) {
        return rc;
    }
    return reader.Consumed();
}

}  // namespace l3
