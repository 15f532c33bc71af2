// From field records to a record: each CSN.1 structure lists, per field number, how the
// field's bits are stored. The stores are small templates over member paths.
#pragma once

#include "cod_bits.h"
#include "cod_rr_ies.h"
#include "cod_records.h"
#include "csn1.h"

#include <algorithm>
#include <array>
#include <span>
#include <type_traits>

namespace csn1 {

// One recorded field occurrence as an extractor sees it.
struct FieldView {
    const UINT8* buffer;
    INT32 pos;          // first bit of the field
    INT32 next;         // position of the next field record (the field's end for a leaf)
    INT32 end;          // end of the bits that were decoded
    INT32 index;        // occurrence under its parent
    INT32 parentIndex;  // occurrence of the parent (0 at the top level)
    const TCSN1FieldElement* record;  // the opening record, for its enclosing fields

    // width bits from pos; bits at or beyond end read as 0.
    UINT32 Read(INT32 width) const
    {
        const INT32 available = end - pos < width ? (end - pos > 0 ? end - pos : 0) : width;
        return cod::ReadBits(buffer, pos, available) << (width - available);
    }
};

// Occurrence of the nearest enclosing field fieldId (0 when there is none).
inline INT32 IndexOfEnclosing(const FieldView& f, INT32 fieldId)
{
    for (const TCSN1FieldElement* up = f.record->parent; up != nullptr; up = up->parent) {
        if (up->fieldId == fieldId) {
            return up->index;
        }
    }
    return 0;
}

// Stores a field occurrence into the record; false when it does not fit the record.
using StoreFn = bool (*)(void* record, const FieldView& field);

struct Binding {
    INT32 fieldId;
    StoreFn store;
};

// The bindings of each field number in table order, chained from the first, so that each
// recorded field finds its own bindings without comparing it with every binding. Built with
// the structure's constant, so a run does not build it again.
class BindingIndex {
public:
    explicit constexpr BindingIndex(std::span<const Binding> bindings) : bindings_(bindings)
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
        constexpr Iterator(const BindingIndex& index, INT32 at) : index_(index), at_(at) {}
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
    std::array<UINT8, kMaxIds> first_{};
    std::array<UINT8, kMaxBindings> next_{};
    INT32 idTop_ = -1;  // -1: not indexed
};

struct Structure {
    constexpr Structure(const TCSN1Action* start, std::span<const Binding> bindings, const char* name)
        : start(start), bindings(bindings), name(name), index(bindings) {}

    const TCSN1Action* start;
    std::span<const Binding> bindings;
    const char* name;  // for the error trace
    BindingIndex index;
};

// Runs the structure's description and extracts; -1 when the run failed or a field did
// not fit, else the bits consumed.
long DecodeStructure(const Structure& structure, const UINT8* Buffer, long BitOffset, void* Destin,
                     long Length);
// The same on a context of the caller's own.
long DecodeStructureIn(TCSN1Context& ctx, const Structure& structure, const UINT8* Buffer, long BitOffset,
                       void* Destin, long Length);

// Runs an encoding description from Source, at most Capacity bits; bits written or -1.
long EncodeStructure(const TCSN1Action* start, const char* name, UINT8* Buffer, long BitOffset,
                     const void* Source, long Capacity);

// ---- Stores --------------------------------------------------------------------------

// A Width-bit value.
template <INT32 Width, auto... Path>
bool StoreValue(void* record, const FieldView& f)
{
    cod::MemberOf<Path...>(record) = static_cast<std::remove_reference_t<decltype(cod::MemberOf<Path...>(record))>>(f.Read(Width));
    return true;
}

// A presence flag (also for a structure, whose members come from their own fields).
template <auto... Path>
bool StoreFlag(void* record, const FieldView&)
{
    cod::MemberOf<Path...>(record) = 1;
    return true;
}

// Element `index` of a repeated field {data, items}; an index beyond its capacity does not fit.
template <INT32 Width, auto... Path>
bool StoreElement(void* record, const FieldView& f)
{
    auto& list = cod::MemberOf<Path...>(record);
    if (f.index >= cod::CapacityOf<std::remove_reference_t<decltype(list)>>()) {
        return false;
    }
    if (list.items < f.index + 1) {
        cod::SetItems(list, f.index + 1);
    }
    list.data[f.index] = static_cast<std::remove_reference_t<decltype(list.data[0])>>(f.Read(Width));
    return true;
}

// A bit string {value, usedBits} from the field's start to the next record. A string longer
// than value does not fit; with Truncate, its first bits are kept instead.
template <bool Truncate, auto... Path>
bool StoreBitString(void* record, const FieldView& f)
{
    auto& string = cod::MemberOf<Path...>(record);
    constexpr INT32 capacity = static_cast<INT32>(sizeof string.value) * 8;
    INT32 bits = f.next - f.pos;
    if (bits > capacity) {
        if (!Truncate) {
            return false;
        }
        bits = capacity;
    }
    EDCopyBits(string.value, 0, f.buffer, f.pos, bits);
    string.usedBits = bits;
    return true;
}

// A Starting Time (TS 44.018 10.5.2.38) from the field's 16 bits.
template <auto... Path>
bool StoreStartingTime(void* record, const FieldView& f)
{
    return DECODE_c_TStartingTime(f.buffer, f.pos, &cod::MemberOf<Path...>(record), f.next - f.pos) == 16;
}

// A frequency list from the field's octets.
template <auto... Path>
bool StoreFrequencyList(void* record, const FieldView& f)
{
    const long bits = f.next - f.pos;
    return DECODE_c_TFrqList(f.buffer, f.pos, &cod::MemberOf<Path...>(record), bits) == bits;
}

}  // namespace csn1
