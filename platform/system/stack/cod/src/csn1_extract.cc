#include "csn1_extract.h"

#include "cod_trace.h"

#include <algorithm>
#include <array>

namespace csn1 {
namespace {

constexpr UINT32 kSiteFieldDoesNotFit = 3;
constexpr UINT32 kSiteEncodeFailed = 4;

// The bindings of each field number in table order, chained from the first, so that each
// recorded field finds its own bindings without comparing it with every binding.
class BindingIndex {
public:
    explicit BindingIndex(std::span<const Binding> bindings) : bindings_(bindings)
    {
        if (bindings.size() > kMaxBindings) {
            return;
        }
        INT32 idTop = 0;
        for (const Binding& binding : bindings) {
            if (binding.fieldId < 0 || binding.fieldId >= kMaxIds) {
                return;
            }
            idTop = binding.fieldId >= idTop ? binding.fieldId + 1 : idTop;
        }
        std::fill_n(first_.begin(), idTop, kNone);
        for (size_t b = bindings.size(); b-- > 0;) {
            const auto id = static_cast<size_t>(bindings[b].fieldId);
            next_[b] = first_[id];
            first_[id] = static_cast<UINT8>(b);
        }
        idTop_ = idTop;
    }

    // Walks the chain of one field number; a table the index cannot hold is walked whole.
    class Iterator {
    public:
        Iterator(const BindingIndex& index, INT32 at) : index_(index), at_(at) {}
        const Binding& operator*() const { return index_.bindings_[static_cast<size_t>(at_)]; }
        Iterator& operator++()
        {
            at_ = index_.indexed() ? Position(index_.next_[static_cast<size_t>(at_)]) : at_ + 1;
            at_ = at_ == static_cast<INT32>(index_.bindings_.size()) ? kEnd : at_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        const BindingIndex& index_;
        INT32 at_;
    };
    struct Range {
        const BindingIndex& index;
        INT32 first;
        Iterator begin() const { return {index, first}; }
        Iterator end() const { return {index, kEnd}; }
    };

    // The bindings of fieldId; when the table could not be indexed, every binding.
    Range Of(INT32 fieldId) const
    {
        if (!indexed()) {
            return {*this, bindings_.empty() ? kEnd : 0};
        }
        return {*this, fieldId >= 0 && fieldId < idTop_ ? Position(first_[static_cast<size_t>(fieldId)]) : kEnd};
    }

private:
    static constexpr UINT8 kNone = 0xFF;
    static constexpr INT32 kMaxIds = 128;
    static constexpr size_t kMaxBindings = 128;
    static constexpr INT32 kEnd = -1;
    static INT32 Position(UINT8 link) { return link == kNone ? kEnd : link; }
    bool indexed() const { return idTop_ >= 0; }

    std::span<const Binding> bindings_;
    std::array<UINT8, kMaxIds> first_;
    std::array<UINT8, kMaxBindings> next_;
    INT32 idTop_ = -1;  // -1: not indexed
};

// Walks the opening records and applies every binding of their field number.
bool Extract(const Structure& structure, const TCSN1Context& ctx, void* record)
{
    const TCSN1Stack& stack = ctx.CSN1_Stack;
    const INT32 count = stack.fieldState.fieldsTop;
    const BindingIndex bindingsOf(structure.bindings);
    for (INT32 i = 0; i < count; ++i) {
        const TCSN1FieldElement& opening = stack.fields[i];
        if (opening.index < 0) {
            continue;
        }
        const FieldView view{ctx.Buffer,
                             opening.pos,
                             i + 1 < count ? stack.fields[i + 1].pos : ctx.CurrOfs,
                             ctx.End,
                             opening.index,
                             opening.parent != nullptr ? opening.parent->index : 0,
                             &opening};
        for (const Binding& binding : bindingsOf.Of(opening.fieldId)) {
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
    Csn1Session session;
    if (!session.Acquired() || Length < 0) {
        return -1;
    }
    TCSN1Context& ctx = DataCSN1Context;
    Csn1_Decode(&ctx, Buffer, BitOffset, Destin, 0, Length, structure.start);
    // The fields recorded before a failure are copied too; the record is then not valid.
    const bool extracted = Extract(structure, ctx, Destin);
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
