// The dispatch shared by every decoded-message set: a received message is recognised by its
// protocol discriminator and message type and decoded into its member of the set.
#pragma once

#include "cod_results.h"
#include "cod_trace.h"
#include "cs_types.h"

#include <cstring>
#include <span>

namespace cod {

// One message of a set: its key ((PD AND 0x0F) << 8 | message type), its Type, its decoder
// and the size of its record.
struct SetEntry {
    UINT16 key;
    INT32 type;
    long (*decode)(const UINT8* buffer, long offset, void* record, long bits);
    UINT32 recordSize;
};

template <typename Record, long (*Decode)(const UINT8*, long, Record*, long)>
long Untyped(const UINT8* buffer, long offset, void* record, long bits)
{
    return Decode(buffer, offset, static_cast<Record*>(record), bits);
}

template <typename Record, long (*Decode)(const UINT8*, long, Record*, long)>
constexpr SetEntry Entry(UINT16 key, INT32 type)
{
    return {key, type, Untyped<Record, Decode>, sizeof(Record)};
}

inline const SetEntry* EntryOfType(std::span<const SetEntry> set, INT32 type)
{
    for (const SetEntry& entry : set) {
        if (entry.type == type) {
            return &entry;
        }
    }
    return nullptr;
}

// Zeroes the member that sp->Type selects; false when Type is none of the set's.
template <typename Set>
bool ClearMember(std::span<const SetEntry> set, Set* sp)
{
    const SetEntry* entry = EntryOfType(set, sp->Type);
    if (entry == nullptr) {
        return false;
    }
    std::memset(&sp->Data, 0, entry->recordSize);
    return true;
}

template <typename Set, typename Type>
void SetPresent(std::span<const SetEntry> set, Set* sp, Type type)
{
    if (sp->Type == type) {
        return;
    }
    sp->Type = type;  // freeing the old member is only clearing Type: no member owns memory
    (void)ClearMember(set, sp);
}

// pdOctet: octet of the protocol discriminator (1 for CCCH messages, after the pseudo length).
// site: the trace site of a message too short for its header.
template <typename Set, typename Type>
long Dispatch(std::span<const SetEntry> set, long pdOctet, UINT32 site, const UINT8* buffer, Set* data,
              long bitLen)
{
    if (bitLen < 8 * (pdOctet + 2)) {
        data->Type = static_cast<Type>(0);
        cod_TraceError(site, CodTrace::TooShort, "MessageType");
        return COD_ERR_TOO_SHORT;
    }
    data->ProtocolDiscriminator = buffer[pdOctet] & 0x0F;  // the skip indicator plays no part
    data->MessageType = buffer[pdOctet + 1];
    const UINT16 key = static_cast<UINT16>(data->ProtocolDiscriminator << 8 | data->MessageType);
    for (const SetEntry& entry : set) {
        if (entry.key == key) {
            SetPresent(set, data, static_cast<Type>(entry.type));
            std::memset(&data->Data, 0, entry.recordSize);  // every dispatch starts from zero
            return entry.decode(buffer, 0, &data->Data, bitLen);
        }
    }
    data->Type = static_cast<Type>(0);
    return COD_ERR_NOT_IN_SET;
}

}  // namespace cod
