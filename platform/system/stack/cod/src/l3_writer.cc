/*
 * Encodes a layer-3 message in one pass over its field table. EncodeMessage writes the header when
 * asked, then hands each field whose condition holds to Write, which frames it by its layout and
 * returns how far to move on. A field left out takes no bits. The buffer's size is not known here,
 * so the caller must provide enough room.
 */
#include "l3_writer.h"

#include "cod_trace.h"

namespace l3 {
namespace {

// Writes one field at offset; the bits the offset moves on by, or -1.
long Write(const OutField& field, UINT8* buffer, long offset, const void* message)
{
    switch (field.layout) {
    case Layout::V:
        return field.encode(buffer, offset, message);
    case Layout::LowNibble:
        // The low half moves on by 0 so that the high half lands in the same octet and then passes
        // all 8 bits.
        return field.encode(buffer, offset + 4, message) == 4 ? 0 : -1;
    case Layout::HighNibble:
        return field.encode(buffer, offset, message) == 4 ? 8 : -1;
    case Layout::T:
        EDIntToBits(buffer, offset, field.iei, 8);
        return 8;
    case Layout::Tv: {
        EDIntToBits(buffer, offset, field.iei, 8);
        const long bits = field.encode(buffer, offset + 8, message);
        return bits < 0 ? -1 : 8 + bits;
    }
    case Layout::HalfTv:
        EDIntToBits(buffer, offset, field.iei >> 4, 4);
        return field.encode(buffer, offset + 4, message) == 4 ? 8 : -1;
    case Layout::Tlv:
    case Layout::Lv: {
        const long iei = field.layout == Layout::Tlv ? 8 : 0;
        if (iei != 0) {
            EDIntToBits(buffer, offset, field.iei, 8);
        }
        // The value goes first, then its length octet in front of it.
        const long bits = field.encode(buffer, offset + iei + 8, message);
        // The length octet counts whole octets up to 255, so a value of 20 bits or of 2048 cannot
        // be framed.
        if (bits < 0 || bits % 8 != 0 || bits > 8 * 255) {
            return -1;
        }
        EDIntToBits(buffer, offset + iei, static_cast<UINT32>(bits / 8), 8);
        return iei + 8 + bits;
    }
    }
    return -1;
}

}  // namespace

long EncodeMessage(const MessageOut& message, UINT8* buffer, long offset, const void* record, long mode)
{
    long at = offset;
    if (mode == 0) {
        at += message.header(buffer, at, record);
    }
    for (size_t row = 0; row < message.fields.size(); ++row) {
        const OutField& field = message.fields[row];
        if (field.when != nullptr && !field.when(record)) {
            continue;
        }
        const long bits = Write(field, buffer, at, record);
        if (bits < 0) {
            // Fields left out still count in row, so a field keeps its site number whatever the
            // record holds.
            cod_TraceError(message.site + static_cast<UINT32>(row), CodTrace::ErrorEncoding, field.name);
            return COD_ERR_MISMATCH;
        }
        at += bits;
    }
    return at - offset;
}

}  // namespace l3
