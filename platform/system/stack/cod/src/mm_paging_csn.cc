// Paging rest octets and the page information of a packet paging request.
#include "cod_mm_csn.h"
#include "csn1_dsl.h"
#include "csn1_extract.h"

namespace {

using namespace csn1::dsl;
using csn1::Binding;
using csn1::FieldView;
using csn1::StoreFlag;
using csn1::StoreValue;

enum MmField : INT32 {
    MM_PAGE_INFO = 12,
    MM_PAGE_CN = 13,
    MM_PAGE_ID_LENGTH = 14,
    MM_PAGE_MS_ID = 15,
    MM_PAGE_TMSI = 16,
    MM_PKT_PAGE_IND_1 = 24,
    MM_PKT_PAGE_IND_2 = 25,
    MM_CN3 = 26,
    MM_PKT_PAGE_IND_3 = 27,
};
constexpr INT32 kTagIdentityLength = 1002;

// < P1 Rest Octets > ::=                                                     (44.018 10.5.2.23)
//   { L | H < NLN(PCH) : bit (2) > < NLN status(PCH) : bit > }
//   { L | H < Priority 1 : bit (3) > } { L | H < Priority 2 : bit (3) > }
//   { L | H < Group Call information > }
//   < Packet Page Indication 1 : { L | H } > < Packet Page Indication 2 : { L | H } >
//   < spare padding > ;
// < Group Call information > ::= < Group Call Reference : bit (36) >
//   { 0 | 1 < Channel Description : bit (24) >
//         { 0 | 1 { 0 < Mobile Allocation : { 1 bit } ** 0 > | 1 < Frequency Short List : bit (64) > } } } ;
// Rest octets that do not match are taken as empty: { < P1 Rest Octets > | null }.
constexpr auto& kHoppingChannel = Either<Zero<Many<One<kAnyBit>>, kBit0>, One<Bits<64>>>;
constexpr auto& kGroupCallInformation =
    Seq<Bits<36>, Optional<Seq<Bits<24>, Optional<kHoppingChannel>>>>;
constexpr auto& kP1RestOctets = Either<
    Seq<OptionalH<Bits<3>>, OptionalH<Bits<3>>, OptionalH<Bits<3>>, OptionalH<kGroupCallInformation>,
        Either<kL, Field<MM_PKT_PAGE_IND_1, kH>>, Either<kL, Field<MM_PKT_PAGE_IND_2, kH>>, kSparePadding>,
    kNothing>;

constexpr Binding kP1Bindings[] = {
    {MM_PKT_PAGE_IND_1, StoreValue<1, &c_P1_Rest_Octets::Pkt_Page_Ind_1>},
    {MM_PKT_PAGE_IND_1, StoreFlag<&c_P1_Rest_Octets::Pkt_Page_Ind_1_Present>},
    {MM_PKT_PAGE_IND_2, StoreValue<1, &c_P1_Rest_Octets::Pkt_Page_Ind_2>},
    {MM_PKT_PAGE_IND_2, StoreFlag<&c_P1_Rest_Octets::Pkt_Page_Ind_2_Present>},
};
constexpr csn1::Structure kP1Structure{&kP1RestOctets, kP1Bindings, "P1_Rest_Octets"};

// < P2 Rest Octets > ::=                                                     (44.018 10.5.2.24)
//   { L | H < CN3 : bit (2) > }
//   { L | H < NLN : bit (2) > < NLN status : bit > }
//   { L | H < Priority 1 : bit (3) > } { L | H < Priority 2 : bit (3) > } { L | H < Priority 3 : bit (3) > }
//   < Packet Page Indication 3 : { L | H } >
//   < spare padding > ;
constexpr auto& kP2RestOctets = Seq<
    OptionalH<Field<MM_CN3, Bits<2>>>, OptionalH<Bits<3>>,
    OptionalH<Bits<3>>, OptionalH<Bits<3>>, OptionalH<Bits<3>>,
    Either<kL, Field<MM_PKT_PAGE_IND_3, kH>>, kSparePadding>;

constexpr Binding kP2Bindings[] = {
    {MM_CN3, StoreValue<2, &c_P2_Rest_Octets::CN3>},
    {MM_CN3, StoreFlag<&c_P2_Rest_Octets::CN3_Present>},
    {MM_PKT_PAGE_IND_3, StoreValue<1, &c_P2_Rest_Octets::Pkt_Page_Ind_3>},
    {MM_PKT_PAGE_IND_3, StoreFlag<&c_P2_Rest_Octets::Pkt_Page_Ind_3_Present>},
};
constexpr csn1::Structure kP2Structure{&kP2RestOctets, kP2Bindings, "P2_Rest_Octets"};

// < Packet Paging Request message content > ::= ... < PERSISTENCE_LEVEL >    (44.060 11.2.10)
//   { 0 | 1 < NLN(PPCH) : bit (2) > }
//   { 1 < Repeated Page info > } ** 0
//   { null | 0 < spare padding > } ;
// < Repeated Page info > ::=
//   { 1 < identity > < CHANNEL_NEEDED : bit (2) > { 0 | 1 < eMLPP_PRIORITY : bit (3) > }  -- RR connection
//   | 0 < identity > } ;                                                                 -- TBF
// < identity > ::= { 1 < Length of Mobile Identity contents : bit (4) >
//                      < Mobile Identity : octet (val(Length of Mobile Identity contents)) >
//                  | 0 < TMSI : bit (32) > } ;
// The length is kept as a user tag for the rest of the run, one per page.
constexpr auto& kIdentity = Either<
    One<CapturedField<MM_PAGE_ID_LENGTH, 4, kTagIdentityLength>,
        Field<MM_PAGE_MS_ID, CountedTimes<Bits<8>, kTagIdentityLength, 0>>>,
    Zero<Times<Field<MM_PAGE_TMSI, Bits<8>>, 4>>>;
constexpr auto& kRepeatedPageInfo = Either<
    One<kIdentity, Field<MM_PAGE_CN, Bits<2>>, Optional<Bits<3>>>,
    Zero<kIdentity>>;
constexpr auto& kPacketPagingRequest = Seq<
    Optional<Bits<2>>,
    Many<One<Field<MM_PAGE_INFO, kRepeatedPageInfo>>>, kBit0,
    Either<kNothing, Zero<kSparePadding>>>;

// Pages are kept in the order they come; those beyond the record's four are dropped, with
// everything recorded inside them.
using PageInfo = c_Packet_Paging_Request_Page_info;
using Page = c_Packet_Paging_Request_Page_info_data;
constexpr INT32 kPages = cod::CapacityOf<PageInfo>();

PageInfo& PagesOf(void* record)
{
    return static_cast<c_Packet_Paging_Request*>(record)->Page_info;
}

bool OpenPage(void* record, const FieldView& f)
{
    if (f.index < kPages && PagesOf(record).items < f.index + 1) {
        cod::SetItems(PagesOf(record), f.index + 1);
    }
    return true;
}

template <INT32 Width, auto Member, auto Flag>
bool StorePageValue(void* record, const FieldView& f)
{
    if (f.parentIndex < kPages) {
        Page& page = PagesOf(record).data[f.parentIndex];
        page.*Member = static_cast<UINT8>(f.Read(Width));
        page.*Flag = 1;
    }
    return true;
}

bool StorePageIdentity(void* record, const FieldView& f)
{
    if (f.parentIndex >= kPages) {
        return true;
    }
    Page& page = PagesOf(record).data[f.parentIndex];
    page.MsId_Present = 1;
    return csn1::StoreBitString<false, &Page::MsId>(&page, f);
}

bool StorePageTmsi(void* record, const FieldView& f)
{
    if (f.parentIndex >= kPages) {
        return true;
    }
    return csn1::StoreElement<8, &Page::TMSI>(&PagesOf(record).data[f.parentIndex], f);
}

constexpr Binding kPagingBindings[] = {
    {MM_PAGE_INFO, OpenPage},
    {MM_PAGE_CN, StorePageValue<2, &Page::CN, &Page::CN_Present>},
    {MM_PAGE_ID_LENGTH, StorePageValue<4, &Page::Length, &Page::Length_Present>},
    {MM_PAGE_MS_ID, StorePageIdentity},
    {MM_PAGE_TMSI, StorePageTmsi},
};
constexpr csn1::Structure kPagingStructure{&kPacketPagingRequest, kPagingBindings, "Packet_Paging_Request"};

}  // namespace

extern "C" long DECODE_c_P1_Rest_Octets(const UINT8* Buffer, long BitOffset, c_P1_Rest_Octets* Destin,
                                        long Length)
{
    return csn1::DecodeStructure(kP1Structure, Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_P1_Rest_Octets_In(TCSN1Context* Ctx, const UINT8* Buffer, long BitOffset,
                                           c_P1_Rest_Octets* Destin, long Length)
{
    return csn1::DecodeStructureIn(*Ctx, kP1Structure, Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_P2_Rest_Octets(const UINT8* Buffer, long BitOffset, c_P2_Rest_Octets* Destin,
                                        long Length)
{
    return csn1::DecodeStructure(kP2Structure, Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_P2_Rest_Octets_In(TCSN1Context* Ctx, const UINT8* Buffer, long BitOffset,
                                           c_P2_Rest_Octets* Destin, long Length)
{
    return csn1::DecodeStructureIn(*Ctx, kP2Structure, Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_Packet_Paging_Request(const UINT8* Buffer, long BitOffset,
                                               c_Packet_Paging_Request* Destin, long Length)
{
    return csn1::DecodeStructure(kPagingStructure, Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_Packet_Paging_Request_In(TCSN1Context* Ctx, const UINT8* Buffer, long BitOffset,
                                                  c_Packet_Paging_Request* Destin, long Length)
{
    return csn1::DecodeStructureIn(*Ctx, kPagingStructure, Buffer, BitOffset, Destin, Length);
}

extern "C" void SETITEMS_c_Packet_Paging_Request_Page_info(c_Packet_Paging_Request_Page_info* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}

extern "C" void SETITEMS_c_Packet_Paging_Request_Page_info_data_TMSI(
    c_Packet_Paging_Request_Page_info_data_TMSI* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}
