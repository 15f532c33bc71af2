// The receive N-PDU number list (TS 24.008 10.5.5.11), decoded from ROUTING AREA UPDATE
// ACCEPT and encoded into ROUTING AREA UPDATE COMPLETE.
#include "cod_mm_csn.h"
#include "csn1_dsl.h"
#include "csn1_extract.h"

namespace {

using namespace csn1::dsl;
using csn1::Binding;
using csn1::StoreElement;

enum NpduField : INT32 {
    MM_NPDU_VALUE = 10,
    MM_NSAPI = 11,
};

// < Receive N-PDU Number list value > ::=
//   { < NSAPI : bit (4) > < Receive N-PDU Number value : bit (8) > } **
//   < padding : 0 ** > ;                          -- zeros up to the octet boundary
// The list ends at the first pair that does not fit in the remaining bits.
constexpr auto& kPair = Seq<Field<MM_NSAPI, Bits<4>>, Field<MM_NPDU_VALUE, Bits<8>>>;
constexpr auto& kNpduList = Seq<kStartMark, Many<kPair>, kZeroOctetPadding>;

constexpr Binding kBindings[] = {
    {MM_NSAPI, StoreElement<4, &c_RxNpduNumList::Nsapi>},
    {MM_NPDU_VALUE, StoreElement<8, &c_RxNpduNumList::NpduValue>},
};
constexpr csn1::Structure kStructure{&kNpduList, kBindings, "RxNpduNumList"};

// Encoding: the same pairs taken from the record while both lists have an entry at the
// pair's index.
template <auto List>
bool ValueAt(const void* record, INT32 index, UINT32* value)
{
    const auto& list = static_cast<const c_RxNpduNumList*>(record)->*List;
    if (index >= list.items || index >= cod::CapacityOf<std::remove_cvref_t<decltype(list)>>()) {
        return false;
    }
    *value = list.data[index];
    return true;
}
constexpr auto& kEncodedPair = Seq<EncodedField<MM_NSAPI, 4, ValueAt<&c_RxNpduNumList::Nsapi>>,
                                   EncodedField<MM_NPDU_VALUE, 8, ValueAt<&c_RxNpduNumList::NpduValue>>>;
constexpr auto& kNpduListEncoding = Seq<kStartMark, Many<kEncodedPair>, kEncodeZeroOctetPadding>;

}  // namespace

extern "C" long DECODE_c_RxNpduNumList(const UINT8* Buffer, long BitOffset, c_RxNpduNumList* Destin,
                                       long Length)
{
    return csn1::DecodeStructure(kStructure, Buffer, BitOffset, Destin, Length);
}

extern "C" long ENCODE_c_RxNpduNumList(UINT8* Buffer, long BitOffset, const c_RxNpduNumList* Source)
{
    return csn1::EncodeStructure(&kNpduListEncoding, "RxNpduNumList", Buffer, BitOffset, Source,
                                 COD_NPDU_LIST_MAX_BITS);
}

extern "C" void SETITEMS_c_RxNpduNumList_NpduValue(c_RxNpduNumList_NpduValue* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}

extern "C" void SETITEMS_c_RxNpduNumList_Nsapi(c_RxNpduNumList_Nsapi* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}
