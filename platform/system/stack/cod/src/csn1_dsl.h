// Building blocks for writing CSN.1 descriptions as constant data. Each block is a variable
// template whose instances are constexpr action records, so a description reads like its
// grammar:
//
//   // < X > ::= < A : bit (4) > { 0 | 1 < B : bit (2) > } ;
//   constexpr auto& kX = Seq<Field<F_A, Bits<4>>, Optional<Field<F_B, Bits<2>>>>;
//
// Choices try their left alternative first. Sequences list their parts in reading order.
#pragma once

#include "csn1_actions.h"

namespace csn1::dsl {

// Leaves; n bits at a time, n = the running element's repetition count.
inline constexpr TCSN1Action kAnyBit{RunAnyBits, Csn1Leaf::AnyBit};
inline constexpr TCSN1Action kBit0{RunBit0, Csn1Leaf::Bit0};
inline constexpr TCSN1Action kBit1{RunBit1, Csn1Leaf::Bit1};
inline constexpr TCSN1Action kL{RunL, Csn1Leaf::L};
inline constexpr TCSN1Action kH{RunH, Csn1Leaf::H};
inline constexpr TCSN1Action kEncodeBit0{RunEncodeBit0};
inline constexpr TCSN1Action kStartMark{RunStartMark};
inline constexpr const TCSN1Action& kNothing = CSN1Action_NULL;

template <const auto&... Parts>
inline constexpr const TCSN1Action* kPartsOf[] = {&Parts..., nullptr};

// < a > < b > ...
template <const auto&... Parts>
inline constexpr TCSN1ActionStandardPush Seq{{CSN1ActionFunction_StandardPush}, kPartsOf<Parts...>,
                                            sizeof...(Parts)};

// bit (N): one step over N bits.
template <INT32 N>
inline constexpr Repeat Bits{{RunRepeat, Csn1Leaf::Bits}, &kAnyBit, N, CSN1_OPT_ALL_AT_ONCE};

// A fixed pattern: Width bits equal to Value; Octet<V> an octet.
template <INT32 Width, UINT32 Value>
inline constexpr MatchValue Match{{RunMatchValue, Csn1Leaf::Match}, Width, Value};
template <UINT8 Value>
inline constexpr auto& Octet = Match<8, Value>;

// < item > * N
template <const auto& Item, INT32 N>
inline constexpr Repeat Times{{RunRepeat}, &Item, N, 0};

// { First | Otherwise }
template <const auto& First, const auto& Otherwise>
inline constexpr Choice Either{{RunChoice}, &First, &Otherwise};

// 0 < parts > and 1 < parts >: an alternative introduced by its bit.
template <const auto&... Parts>
inline constexpr auto& Zero = Seq<kBit0, Parts...>;
template <const auto&... Parts>
inline constexpr auto& One = Seq<kBit1, Parts...>;

// { 0 | 1 < Body > }
template <const auto& Body>
inline constexpr auto& Optional = Either<kBit0, Seq<kBit1, Body>>;

// { L | H < Body > }
template <const auto& Body>
inline constexpr auto& OptionalH = Either<kL, Seq<kH, Body>>;

// { < Item > } ** : as many as match.
template <const auto& Item>
inline constexpr Iteration kIterationOf{{RunIteration}, &Item};
template <const auto& Item>
inline constexpr Loop Many{{RunLoop}, &kIterationOf<Item>};

// < spare padding > : L bits up to the first other bit or the end.
inline constexpr auto& kSparePadding = Many<kL>;
// bit ** : whatever follows, to the end.
inline constexpr auto& kRest = Many<kAnyBit>;

// A recorded field.
template <INT32 Id>
inline constexpr ExitField kExitOf{{RunExitField}, Id, 0, 0};
template <const auto& Content>
inline constexpr Csn1Leaf kFieldKindOf = Content.Leaf != Csn1Leaf::None && Content.Leaf != Csn1Leaf::Field
                                             ? Csn1Leaf::Field
                                             : Csn1Leaf::None;
template <>
inline constexpr Csn1Leaf kFieldKindOf<CSN1Action_NULL> = Csn1Leaf::None;  // a field of nothing
template <INT32 Id, const auto& Content>
inline constexpr TCSN1ActionEnterField Field{
    {CSN1ActionFunction_EnterField, kFieldKindOf<Content>}, &kExitOf<Id>, Id, &Content};

// A recorded Width-bit field whose value is kept as user tag Tag.
template <INT32 Id, INT32 Width, INT32 Tag>
inline constexpr ExitField kCapturingExitOf{{RunExitField}, Id, Tag, Width};
template <INT32 Id, INT32 Width, INT32 Tag>
inline constexpr TCSN1ActionEnterField CapturedField{
    {CSN1ActionFunction_EnterField, kFieldKindOf<Bits<Width>>}, &kCapturingExitOf<Id, Width, Tag>, Id, &Bits<Width>};

// A recorded field of any content whose last Width bits are kept as user tag Tag.
template <INT32 Id, INT32 Width, INT32 Tag, const auto& Content>
inline constexpr TCSN1ActionEnterField CapturedFieldOf{
    {CSN1ActionFunction_EnterField, kFieldKindOf<Content>}, &kCapturingExitOf<Id, Width, Tag>, Id, &Content};

// < item > * (val(Tag) + Add)
template <const auto& Item, INT32 Tag, INT32 Add>
inline constexpr Counted CountedTimes{{RunCounted}, &Item, Tag, Add, 0};
// bit (val(Tag) + Add)
template <INT32 Tag, INT32 Add>
inline constexpr Counted CountedBits{{RunCounted}, &kAnyBit, Tag, Add, CSN1_OPT_ALL_AT_ONCE};

// A field numbered IdA under a field ParentA, IdB under ParentB.
template <INT32 ParentA, INT32 IdA, INT32 ParentB, INT32 IdB, const auto& Content>
inline constexpr FieldByParent FieldUnder{
    {RunFieldByParent}, ParentA, &kExitOf<IdA>, ParentB, &kExitOf<IdB>, &Content};

template <const auto& Body>
inline constexpr TagScope Scoped{{RunTagScope}, &Body};

// Bits up to the octet boundary counted from kStartMark: zeros.
inline constexpr OctetPadding kZeroOctetPadding{{RunOctetPadding}, &kBit0};
inline constexpr OctetPadding kEncodeZeroOctetPadding{{RunOctetPadding}, &kEncodeBit0};

template <const UINT8& Flag, UINT8 Required>
inline constexpr Predicate When{{RunPredicate}, &Flag, Required};

// Encoding: a recorded Width-bit field whose value Value takes from the source record.
template <INT32 Width, bool (*Value)(const void*, INT32, UINT32*)>
inline constexpr EncodeValue kEncodeValueOf{{RunEncodeValue}, Width, Value};
template <INT32 Id, INT32 Width, bool (*Value)(const void*, INT32, UINT32*)>
inline constexpr auto& EncodedField = Field<Id, kEncodeValueOf<Width, Value>>;

}  // namespace csn1::dsl
