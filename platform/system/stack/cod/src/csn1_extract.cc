/*
 * Runs a CSN.1 description over a bit buffer and, when decoding, turns the field records left on
 * the context's stack into members of the caller's record through the stores bound to each field
 * number. Both directions hold a session for the whole call and return -1 without running anything
 * when it is not acquired.
 */
#include "csn1_extract.h"

#include "cod_trace.h"

namespace csn1 {
namespace {

constexpr UINT32 kSiteFieldDoesNotFit = 3;
constexpr UINT32 kSiteEncodeFailed = 4;

// Walks the opening records and applies every binding of their field number.
bool Extract(const Structure& structure, const TCSN1Context& ctx, void* record)
{
    const TCSN1Stack& stack = ctx.CSN1_Stack;
    const INT32 count = stack.fieldState.fieldsTop;
    for (INT32 i = 0; i < count; ++i) {
        const TCSN1FieldElement& opening = stack.fields[i];
        // Nothing is stored for a negative index, yet such a record's pos still serves as next for
        // the one before it.
        if (opening.index < 0) {
            continue;
        }
        // A field at bit 8 followed by a record at bit 12 spans 4 bits; the last record ends at
        // the final offset.
        const FieldView view{ctx.Buffer,
                             opening.pos,
                             i + 1 < count ? stack.fields[i + 1].pos : ctx.CurrOfs,
                             ctx.End,
                             opening.index,
                             opening.parent != nullptr ? opening.parent->index : 0,
                             &opening};
        for (const Binding& binding : structure.index.Of(opening.fieldId)) {
            // The number is compared again because Of yields the whole table when it could not be
            // indexed.
            if (binding.fieldId == opening.fieldId && !binding.store(record, view)) {
                cod_TraceError(kSiteFieldDoesNotFit, CodTrace::ErrorDecoding, structure.name);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

long DecodeStructure(const Structure& structure, const UINT8* Buffer, long BitOffset, void* Destin,
                     long Length)
{
    return DecodeStructureIn(DataCSN1Context, structure, Buffer, BitOffset, Destin, Length);
}

long DecodeStructureIn(TCSN1Context& ctx, const Structure& structure, const UINT8* Buffer, long BitOffset,
                       void* Destin, long Length)
{
    Csn1Session session(ctx);
    if (!session.Acquired() || Length < 0) {
        return -1;
    }
    Csn1_Decode(&ctx, Buffer, BitOffset, Destin, 0, Length, structure.start);
    // The fields recorded before a failure are copied too; the record is then not valid.
    const bool extracted = Extract(structure, ctx, Destin);
    // CurrOfs counts from the buffer's start: a run from bit 16 to bit 40 returns 24.
    return ctx.Continue == 0 && extracted ? ctx.CurrOfs - BitOffset : -1;
}

long EncodeStructure(const TCSN1Action* start, const char* name, UINT8* Buffer, long BitOffset,
                     const void* Source, long Capacity)
{
    Csn1Session session;
    if (!session.Acquired()) {
        return -1;
    }
    const long written = Csn1_Encode(Buffer, BitOffset, Source, Capacity, start);
    if (written < 0) {
        cod_TraceError(kSiteEncodeFailed, CodTrace::ErrorEncoding, name);
    }
    return written;
}

}  // namespace csn1
