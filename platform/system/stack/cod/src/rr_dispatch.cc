// Dispatchers of the RR message sets.
#include "cod_sets.h"

#include "cod_bits.h"
#include "cod_results.h"
#include "cod_trace.h"

#include <cstring>
#include <span>

namespace {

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

constexpr SetEntry kCcch[] = {
    Entry<c_IMM_ASS, DECODE_c_IMM_ASS>(0x63F, ID_Ccch_IMM_ASS),
    Entry<c_IMM_ASS_EXT, DECODE_c_IMM_ASS_EXT>(0x639, ID_Ccch_IMM_ASS_EXT),
    Entry<c_IMM_ASS_REJ, DECODE_c_IMM_ASS_REJ>(0x63A, ID_Ccch_IMM_ASS_REJ),
};

constexpr SetEntry kDchD[] = {
    Entry<c_ASS_CMD, DECODE_c_ASS_CMD>(0x62E, ID_DchD_ASS_CMD),
    Entry<c_CHN_MOD_MODIFY, DECODE_c_CHN_MOD_MODIFY>(0x610, ID_DchD_CHN_MOD_MODIFY),
    Entry<c_CHN_REL, DECODE_c_CHN_REL>(0x60D, ID_DchD_CHN_REL),
    Entry<c_CIP_MOD_CMD, DECODE_c_CIP_MOD_CMD>(0x635, ID_DchD_CIP_MOD_CMD),
    Entry<c_FRQ_RDF, DECODE_c_FRQ_RDF>(0x614, ID_DchD_FRQ_RDF),
    Entry<c_HOV_CMD, DECODE_c_HOV_CMD>(0x62B, ID_DchD_HOV_CMD),
    Entry<c_PHY_INFO, DECODE_c_PHY_INFO>(0x62D, ID_DchD_PHY_INFO),
};

const SetEntry* EntryOfType(std::span<const SetEntry> set, INT32 type)
{
    for (const SetEntry& entry : set) {
        if (entry.type == type) {
            return &entry;
        }
    }
    return nullptr;
}

template <typename Set, typename Type>
void SetPresent(std::span<const SetEntry> set, Set* sp, Type type)
{
    if (sp->Type == type) {
        return;
    }
    sp->Type = type;  // freeing the old member is only clearing Type: no member owns memory
    if (const SetEntry* entry = EntryOfType(set, type)) {
        std::memset(&sp->Data, 0, entry->recordSize);
    }
}

// pdOctet: octet of the protocol discriminator (1 for CCCH messages, after the pseudo length).
template <typename Set, typename Type>
long Dispatch(std::span<const SetEntry> set, long pdOctet, const UINT8* buffer, Set* data, long bitLen)
{
    if (bitLen < 8 * (pdOctet + 2)) {
        data->Type = static_cast<Type>(0);
        cod_TraceError(20, CodTrace::TooShort, "MessageType");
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

}  // namespace

extern "C" long rrd_SetDecode_Ccch(const UINT8* buffer, TCcch_Data* data, long bitLen)
{
    return Dispatch<TCcch_Data, TCcch_Type>(kCcch, 1, buffer, data, bitLen);
}

extern "C" long rrd_SetDecode_DchD(const UINT8* buffer, TDchD_Data* data, long bitLen)
{
    return Dispatch<TDchD_Data, TDchD_Type>(kDchD, 0, buffer, data, bitLen);
}

extern "C" void SETPRESENT_TCcch_Data(TCcch_Data* sp, TCcch_Type toBeSetPresent)
{
    SetPresent(std::span<const SetEntry>(kCcch), sp, toBeSetPresent);
}

extern "C" void SETPRESENT_TDchD_Data(TDchD_Data* sp, TDchD_Type toBeSetPresent)
{
    SetPresent(std::span<const SetEntry>(kDchD), sp, toBeSetPresent);
}

extern "C" void FREE_TCcch_Data(TCcch_Data* sp)
{
    sp->Type = ID_Ccch_Unrecognized;
}

extern "C" void FREE_TDchD_Data(TDchD_Data* sp)
{
    sp->Type = ID_DchD_Unrecognized;
}
