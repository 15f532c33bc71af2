// The Packet Channel Description and the IAX Rest Octets of the immediate-assignment family.
#include "rrd_csn_fields.h"
#include "rrd_csn_shared.h"

namespace {

using namespace rrd;

// < Packet Channel Description > ::=                                        (44.018 10.5.2.25a)
//   < Channel type : bit (5) > < TN : bit (3) > < TSC : bit (3) >
//   { 0 { 1 < spare : bit > < MAIO : bit (6) > < MA_NUMBER_IND : bit >
//           { 1 < CHANGE_MARK_1 : bit (2) > | 0 < spare : bit (2) > }
//       | 0 < spare : bit > < ARFCN : bit (10) > }
//   | 1 < MAIO : bit (6) > < HSN : bit (6) > } ;
// The spare bits take either value.
constexpr auto& kIndirect = One<
    Bits<1>, Field<RRD_PCD_MAIO, Bits<6>>, Field<RRD_PCD_MA_NB_IND, Bits<1>>,
    Either<One<Field<RRD_PCD_CHANGE_MARK_1, Bits<2>>>, Zero<Bits<2>>>>;
// Both forms under the outer 0 take 12 bits. This one is the choice bit, a spare bit and the
// ARFCN; kIndirect is 1 + 1 + 6 + 1 + 3.
constexpr auto& kSingleArfcn = Zero<Bits<1>, Field<RRD_PCD_ARFCN, Bits<10>>>;
// Every path is 24 bits long: 11 common bits, the outer choice bit and 12 more. This matches the
// 24 bits that the IMMEDIATE ASSIGNMENT row reserves, so a change to one branch must keep the sum.
// MAIO appears in two branches under one field number, which is unambiguous because only one
// branch is taken.
constexpr auto& kPacketChannelDescription = Seq<
    Field<RRD_PCD_Channel_Type, Bits<5>>, Field<RRD_PCD_TN, Bits<3>>, Field<RRD_PCD_TSC, Bits<3>>,
    Either<Zero<Either<kIndirect, kSingleArfcn>>,
           One<Field<RRD_PCD_MAIO, Bits<6>>, Field<RRD_PCD_HSN, Bits<6>>>>>;

using D = c_Packet_Channel_Description;
// Fields that not every branch carries have two bindings, one for the value and one for the
// presence flag. The first three are in every description and have no flag. The width given to
// StoreValue has to agree with the Bits width in the grammar.
constexpr Binding kPcdBindings[] = {
    {RRD_PCD_Channel_Type, StoreValue<5, &D::Channel_Type>},
    {RRD_PCD_TN, StoreValue<3, &D::TN>},
    {RRD_PCD_TSC, StoreValue<3, &D::TSC>},
    {RRD_PCD_MAIO, StoreValue<6, &D::MAIO>},
    {RRD_PCD_MAIO, StoreFlag<&D::MAIO_Present>},
    {RRD_PCD_MA_NB_IND, StoreValue<1, &D::MA_NB_IND>},
    {RRD_PCD_MA_NB_IND, StoreFlag<&D::MA_NB_IND_Present>},
    {RRD_PCD_CHANGE_MARK_1, StoreValue<2, &D::CHANGE_MARK_1>},
    {RRD_PCD_CHANGE_MARK_1, StoreFlag<&D::CHANGE_MARK_1_Present>},
    {RRD_PCD_ARFCN, StoreValue<10, &D::ARFCN>},
    {RRD_PCD_ARFCN, StoreFlag<&D::ARFCN_Present>},
    {RRD_PCD_HSN, StoreValue<6, &D::HSN>},
    {RRD_PCD_HSN, StoreFlag<&D::HSN_Present>},
};
constexpr csn1::Structure kPcdStructure{&kPacketChannelDescription, kPcdBindings,
                                        "Packet_Channel_Description"};

// < IAX Rest Octets > ::=                                                    (44.018 10.5.2.18)
//   { 1 < Extended RA 1 : bit (5) > | 0 } { 1 < Extended RA 2 : bit (5) > | 0 } < spare padding > ;
constexpr auto& kIaxRestOctets = Seq<
    Either<One<Field<RRD_IAX_Extended_RA_1, Bits<5>>>, kBit0>,
    Either<One<Field<RRD_IAX_Extended_RA_2, Bits<5>>>, kBit0>,
    kSparePadding>;

using X = c_IAX_Rest_Octets;
// A 0 choice bit carries no field, so neither the value nor the flag of that RA is stored. The
// bits 1 10110 0 give Extended_RA_1 = 22 with its flag set and no Extended_RA_2, and padding
// follows.
constexpr Binding kIaxBindings[] = {
    {RRD_IAX_Extended_RA_1, StoreValue<5, &X::Extended_RA_1>},
    {RRD_IAX_Extended_RA_1, StoreFlag<&X::Extended_RA_1_Present>},
    {RRD_IAX_Extended_RA_2, StoreValue<5, &X::Extended_RA_2>},
    {RRD_IAX_Extended_RA_2, StoreFlag<&X::Extended_RA_2_Present>},
};
constexpr csn1::Structure kIaxStructure{&kIaxRestOctets, kIaxBindings, "IAX_Rest_Octets"};

}  // namespace

extern "C" long DECODE_c_Packet_Channel_Description(const UINT8* Buffer, long BitOffset,
                                                    c_Packet_Channel_Description* Destin, long Length)
{
    return csn1::DecodeStructure(kPcdStructure, Buffer, BitOffset, Destin, Length);
}

// IMMEDIATE ASSIGNMENT EXTENDED passes all bits left in the message as Length and accepts only
// that same number as the result, so the spare padding has to run to the end.
extern "C" long DECODE_c_IAX_Rest_Octets(const UINT8* Buffer, long BitOffset, c_IAX_Rest_Octets* Destin,
                                         long Length)
{
    return csn1::DecodeStructure(kIaxStructure, Buffer, BitOffset, Destin, Length);
}
