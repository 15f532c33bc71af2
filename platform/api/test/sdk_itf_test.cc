// The interface table as an application sees it: every slot filled, the C library's slots, and the
// application's header naming every slot.
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "sdk_fixture.h"

extern "C" const T_INTERFACE_VTBL_TAG sdk_itf;

namespace {

using SdkItfTest = SdkTest;

TEST(SdkItf, EverySlotHoldsAFunction)
{
    uint32_t slots[SDK_ITF_SLOT_COUNT];
    // The table is read as 32-bit words, so function pointers must be 4 bytes wide for word i to
    // be slot i; memcpy does it without breaking the aliasing rules.
    std::memcpy(slots, &sdk_itf, sizeof slots);
    for (int i = 0; i < SDK_ITF_SLOT_COUNT; ++i) { EXPECT_NE(slots[i], 0u) << "slot " << i; }
}

TEST(SdkItf, TheCLibrarySlotsConvertAndJumpAsTheStandardSays)
{
    // The length bounds the digits and a character that is not hex ends them: "ffff" with 2 gives
    // 0xFF, "12g4" stops at the g with 0x12, and length 0 gives 0.
    struct { const char* text; int len; int value; } const hex[] = {
        {"1aF", 3, 0x1AF}, {"12g4", 4, 0x12}, {"ffff", 2, 0xFF}, {"", 0, 0}, {"7", 1, 7}};
    for (const auto& c : hex) { EXPECT_EQ(sdk_itf.atox(c.text, c.len), c.value) << c.text; }

    uint8_t buf[12];
    EXPECT_STREQ(reinterpret_cast<char*>(sdk_itf.itoa(-42, buf, 10)), "-42");
    EXPECT_STREQ(reinterpret_cast<char*>(sdk_itf.itoa(255, buf, 16)), "ff");
    EXPECT_EQ(sdk_itf.itoa(1, buf, 8), nullptr) << "only radix 10 and 16";
    EXPECT_EQ(sdk_itf.itoa(1, nullptr, 10), nullptr);

    char text[32];
    EXPECT_EQ(sdk_itf.snprintf(text, sizeof text, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(text, "7-x");
    EXPECT_DOUBLE_EQ(sdk_itf.pow(2.0, 10.0), 1024.0);

    // setjmp through its slot saves the caller's place; longjmp through its own comes back there.
    static sdk_jmp_buf env;
    // Static and volatile, so that the count survives the jump; an automatic variable changed
    // after setjmp would be indeterminate once longjmp returns there.
    static volatile int rounds = 0;
    const int back = sdk_itf.setjmp(env);
    rounds = rounds + 1;
    // The first pass jumps with rounds at 1; setjmp then returns again with 5, back is set anew
    // and rounds becomes 2, so the jump is not repeated.
    if (rounds == 1) { sdk_itf.longjmp(env, 5); }
    EXPECT_EQ(back, 5);
    EXPECT_EQ(rounds, 2);
}

std::vector<std::string> Matches(const char* path, const char* pattern)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::vector<std::string> names;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

TEST(SdkItf, TheApplicationsHeaderCallsEverySlotByItsName)
{
    const std::vector<std::string> slots =
        Matches(SDK_INCLUDE_DIR "/sdk_itf_slots.h", R"(SDK_(?:SLOT|EXTERN|WRAPPED|CAST)\([^,]+,\s*(\w+),)");
    const std::vector<std::string> calls = Matches(SDK_INCLUDE_DIR "/sdk_app.h", R"(#define (\w+)\(\.\.\.\) SDK_CALL\()");
    EXPECT_EQ(slots.size(), static_cast<size_t>(SDK_ITF_SLOT_COUNT));
    // Compared in order, so the header's defines must follow the sequence of the slot list; the
    // size check keeps two empty lists from passing as equal.
    EXPECT_EQ(calls, slots);
}

}  // namespace
