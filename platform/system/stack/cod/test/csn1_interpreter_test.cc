// The interpreter on small descriptions made for the test: the behaviours every generated
// description relies on.
#include "csn1_dsl.h"
#include "csn1_extract.h"
#include "test_octets.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace csn1::dsl;

enum : INT32 { F_ITEM = 1, F_GROUP, F_A, F_B, F_FLAG, F_VALUE };

struct Outcome {
    long consumed;
    std::vector<TCSN1FieldElement> opened;  // opening records in order
};

Outcome Decode(const TCSN1Action& start, const std::vector<UINT8>& bits, long length = -1)
{
    Csn1_Decode(&DataCSN1Context, bits.data(), 0, nullptr, 0, length < 0 ? BitsOf(bits) : length, &start);
    Outcome run{DataCSN1Context.Continue == 0 ? DataCSN1Context.CurrOfs : -1, {}};
    const TCSN1Stack& stack = DataCSN1Context.CSN1_Stack;
    for (INT32 i = 0; i < stack.fieldState.fieldsTop; ++i) {
        if (stack.fields[i].index >= 0) {
            run.opened.push_back(stack.fields[i]);
        }
    }
    return run;
}

// { 1 < item : bit (3) > } ** : the fourth item is cut half-way.
constexpr auto& kOpenList = Many<One<Field<F_ITEM, Bits<3>>>>;

TEST(CodCsn1Interpreter, OpenRepetitionEndsWhereTheFailedIterationBegan)
{
    // 1 001, 1 010, 1 011, 1 1 (cut)
    const auto bits = Octets("9a d8");  // 1001 1010 1101 1000
    const Outcome run = Decode(kOpenList, bits, 14);
    EXPECT_EQ(run.consumed, 12);
    ASSERT_EQ(run.opened.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run.opened[i].index, i);
        EXPECT_EQ(run.opened[i].pos, 4 * i + 1);
    }
}

// { < A : bit (4) > 1 | < B : bit (4) > 0 }: A is recorded, then the branch fails.
constexpr auto& kChoice = Either<Seq<Field<F_A, Bits<4>>, kBit1>, Seq<Field<F_B, Bits<4>>, kBit0>>;

TEST(CodCsn1Interpreter, FailedBranchDropsItsRecordsAndTheAlternativeStartsAtTheSameBit)
{
    const Outcome run = Decode(kChoice, Octets("50"));  // 0101 0
    EXPECT_EQ(run.consumed, 5);
    ASSERT_EQ(run.opened.size(), 1u);
    EXPECT_EQ(run.opened[0].fieldId, F_B);
    EXPECT_EQ(run.opened[0].pos, 0);
}

TEST(CodCsn1Interpreter, LAndHMatchThePaddingPatternAtTheirPosition)
{
    // 0x2B = 0010 1011: bit 7 of an octet is 1 in the pattern.
    const auto bits = Octets("2b");
    EXPECT_EQ(Decode(Seq<Bits<7>, kL>, bits).consumed, 8);   // L at the last bit
    EXPECT_EQ(Decode(Seq<Bits<7>, kH>, bits).consumed, -1);
    EXPECT_EQ(Decode(Seq<Bits<8>, kL>, bits).consumed, -1);  // no bit left
    EXPECT_EQ(Decode(Seq<Bits<8>, kH>, bits).consumed, -1);
    EXPECT_EQ(Decode(kSparePadding, Octets("2b 2b 2f")).consumed, 21);  // stops at the first H
}

// Open repetitions of one bit test read a run of matching bits at once: the run must still
// end at the first other bit, at the end of the bits or at the repetition limit, wherever
// these fall within an octet or a group of four.
TEST(CodCsn1Interpreter, OpenRepetitionOfOneBitTestEndsAtTheFirstOtherBit)
{
    std::vector<UINT8> padding(12, 0x2B);
    padding[9] ^= 0x04;  // bit 77 is H
    const std::vector<UINT8> ones{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf0};
    const std::vector<UINT8> zeros(5000, 0);
    struct Case {
        const TCSN1Action* description;
        const std::vector<UINT8>* bits;
        long length;
        long consumed;
    } const cases[] = {
        {&kSparePadding, &padding, BitsOf(padding), 77},
        {&Seq<Bits<3>, kSparePadding>, &padding, BitsOf(padding), 77},
        {&Seq<Bits<3>, kSparePadding>, &padding, 70, 70},
        {&Seq<Bits<77>, Many<kH>>, &padding, BitsOf(padding), 78},
        {&Seq<Bits<5>, Many<kBit1>>, &ones, BitsOf(ones), 52},
        {&Seq<Bits<2>, Many<kBit0>>, &ones, BitsOf(ones), 2},
        {&Many<kBit0>, &zeros, 0, 0},
        {&Seq<Bits<1>, kRest>, &ones, 45, 45},
        {&Many<kBit0>, &zeros, BitsOf(zeros), CSN1_OPEN_REPETITIONS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(*c.description, *c.bits, c.length).consumed, c.consumed)
            << "length " << c.length << ", expected " << c.consumed;
    }
}

// { 1 < group : < item : bit (2) > * 2 > } ** 0
constexpr auto& kGroups = Seq<Many<One<Field<F_GROUP, Times<Field<F_ITEM, Bits<2>>, 2>>>>, kBit0>;

TEST(CodCsn1Interpreter, OccurrenceIndexRestartsUnderEachParent)
{
    const Outcome run = Decode(kGroups, Octets("9d 80"));  // 1 00 11 | 1 01 10 | 0
    ASSERT_EQ(run.consumed, 11);
    ASSERT_EQ(run.opened.size(), 6u);
    const INT32 expected[][2] = {{F_GROUP, 0}, {F_ITEM, 0}, {F_ITEM, 1}, {F_GROUP, 1}, {F_ITEM, 0}, {F_ITEM, 1}};
    for (size_t i = 0; i < run.opened.size(); ++i) {
        EXPECT_EQ(run.opened[i].fieldId, expected[i][0]) << i;
        EXPECT_EQ(run.opened[i].index, expected[i][1]) << i;
    }
    EXPECT_EQ(run.opened[1].parent, &DataCSN1Context.CSN1_Stack.fields[0]);
}

// < A > { < A > < A > 1 | < A > 0 }: the failed branch's two occurrences are not counted.
constexpr auto& kRetried = Seq<Field<F_A, Bits<1>>, Either<Seq<Field<F_A, Bits<1>>, Field<F_A, Bits<1>>, kBit1>,
                                                          Seq<Field<F_A, Bits<1>>, kBit0>>>;

TEST(CodCsn1Interpreter, OccurrenceIndexCountsOnlyTheKeptBranch)
{
    const Outcome run = Decode(kRetried, Octets("00"));  // 0 0 0 0: the first branch fails at its end
    ASSERT_EQ(run.consumed, 3);
    ASSERT_EQ(run.opened.size(), 2u);
    EXPECT_EQ(run.opened[1].index, 1);
    EXPECT_EQ(run.opened[1].pos, 1);
}

// < length : bit (2) > < value : bit (val(length) + 1) >, and tags dropped by a scope.
constexpr auto& kCounted = Seq<CapturedField<F_A, 2, 1001>, Field<F_VALUE, CountedBits<1001, 1>>>;

TEST(CodCsn1Interpreter, CountedFieldTakesItsLengthFromACapturedField)
{
    const Outcome run = Decode(kCounted, Octets("9f"));  // 10, then 3 bits
    EXPECT_EQ(run.consumed, 5);
    EXPECT_EQ(DataCSN1Context.CSN1_Stack.fieldState.userTagTop, 1);
    Decode(Scoped<kCounted>, Octets("9f"));
    EXPECT_EQ(DataCSN1Context.CSN1_Stack.fieldState.userTagTop, 0);
}

// Limits of the context end the run as a failure, never a write beyond a table.
constexpr auto& kManyFields = Many<Field<F_ITEM, kAnyBit>>;
constexpr auto& kManyTags = Many<CapturedField<F_A, 1, 1001>>;

// < bit > * N written out as a sequence of N parts: each part waits for its turn on the stack.
template <size_t... I>
constexpr const TCSN1Action& SequenceOfBits(std::index_sequence<I...>)
{
    return Seq<(static_cast<void>(I), kAnyBit)...>;
}

TEST(CodCsn1Interpreter, ASequenceLongerThanTheStackFailsTheRun)
{
    const std::vector<UINT8> zeros(32, 0);
    EXPECT_EQ(Decode(SequenceOfBits(std::make_index_sequence<CSN1_STACK_SIZE>()), zeros).consumed,
              CSN1_STACK_SIZE);
    EXPECT_EQ(Decode(SequenceOfBits(std::make_index_sequence<CSN1_STACK_SIZE + 1>()), zeros).consumed, -1);
    // Within a sequence the parts still waiting count: one more level needs one more slot.
    EXPECT_EQ(Decode(Seq<SequenceOfBits(std::make_index_sequence<CSN1_STACK_SIZE - 1>()), kAnyBit>, zeros).consumed,
              CSN1_STACK_SIZE);
    EXPECT_EQ(Decode(Seq<SequenceOfBits(std::make_index_sequence<CSN1_STACK_SIZE>()), kAnyBit>, zeros).consumed, -1);
}

TEST(CodCsn1Interpreter, TooManyFieldsOrTagsFailTheRun)
{
    const std::vector<UINT8> zeros(16, 0);  // 128 bits
    EXPECT_EQ(Decode(kManyFields, zeros, 63).consumed, 63);   // 126 records fit
    EXPECT_EQ(Decode(kManyFields, zeros, 65).consumed, -1);   // 130 do not
    EXPECT_EQ(Decode(kManyTags, zeros, 16).consumed, 16);
    EXPECT_EQ(Decode(kManyTags, zeros, 17).consumed, -1);
}

// Every binding of a field number applies, also when its bindings are apart in the table or
// their numbers are large.
template <INT32 IdA, INT32 IdB>
TCSN1FieldState ExtractTwoFields()
{
    static constexpr auto& kTwo = Seq<Field<IdA, Bits<4>>, Field<IdB, Bits<4>>>;
    static constexpr csn1::Binding kBindings[] = {
        {IdB, csn1::StoreValue<4, &TCSN1FieldState::fieldsTop>},
        {IdA, csn1::StoreValue<4, &TCSN1FieldState::level>},
        {IdB, csn1::StoreValue<4, &TCSN1FieldState::userTagTop>},
    };
    constexpr csn1::Structure kStructure{&kTwo, kBindings, "Test"};
    const auto bits = Octets("5a");
    TCSN1FieldState record{};
    EXPECT_EQ(csn1::DecodeStructure(kStructure, bits.data(), 0, &record, 8), 8);
    return record;
}

TEST(CodCsn1Interpreter, ExtractionAppliesEveryBindingOfAField)
{
    for (const TCSN1FieldState& record : {ExtractTwoFields<F_A, F_B>(), ExtractTwoFields<3000, 70000>()}) {
        EXPECT_EQ(record.level, 5);
        EXPECT_EQ(record.fieldsTop, 10);
        EXPECT_EQ(record.userTagTop, 10);
    }
}

TEST(CodCsn1Interpreter, ARunWhileTheContextIsBusyFailsWithoutTouchingIt)
{
    static constexpr csn1::Binding kNone[] = {{F_A, csn1::StoreFlag<&TCSN1FieldState::level>}};
    constexpr csn1::Structure kStructure{&kChoice, kNone, "Test"};
    const auto bits = Octets("50");
    TCSN1FieldState record{};
    Csn1Session outer;
    ASSERT_TRUE(outer.Acquired());
    const INT32 offsetBefore = DataCSN1Context.CurrOfs;
    EXPECT_EQ(csn1::DecodeStructure(kStructure, bits.data(), 3, &record, 5), -1);
    EXPECT_EQ(DataCSN1Context.CurrOfs, offsetBefore);
}

}  // namespace
