// The context and the status files: what fotaInit accepts, which status it loads, and how the
// status is replaced and forgotten.
#include <gtest/gtest.h>

#include "fota_fixture.h"

namespace {

TEST_F(FotaTest, InitRefusesABadEnvironmentAndLeavesTheContextAlone)
{
    // The limits are tested on both sides. A name of 31 characters fills 32 bytes with its
    // terminator; the status name may have only 30, because the appended "@" takes one more. These
    // strings must outlive kCases, which keeps pointers into them.
    const std::string pack31(31, 'p');
    const std::string pack32(32, 'p');
    const std::string idx30(30, 'i');
    const std::string idx31(31, 'i');
    struct Case { const char* what; FOTA_ENV_T env; BOOL ok; };
    // Backup start and length must be multiples of 64 KB, zero included: 0x10000 passes, while
    // 0x8000, 1 and 0xFFFF are refused.
    const Case kCases[] = {
        {"the SDK's environment", Env(), TRUE},
        {"a backup at 64 KB with 64 KB", {"fota.pack", "fota.idx", 0x10000, 0x10000, 0, 0}, TRUE},
        {"a backup start off 64 KB", {"fota.pack", "fota.idx", 0x8000, 0, 0, 0}, FALSE},
        {"a backup of one byte", {"fota.pack", "fota.idx", 0, 1, 0, 0}, FALSE},
        {"a backup one byte short of 64 KB", {"fota.pack", "fota.idx", 0, 0xFFFF, 0, 0}, FALSE},
        {"a package name of 31 characters", {pack31.c_str(), "fota.idx", 0, 0, 0, 0}, TRUE},
        {"a package name of 32 characters", {pack32.c_str(), "fota.idx", 0, 0, 0, 0}, FALSE},
        {"a status name of 30 characters", {"fota.pack", idx30.c_str(), 0, 0, 0, 0}, TRUE},
        {"a status name of 31 characters", {"fota.pack", idx31.c_str(), 0, 0, 0, 0}, FALSE},
        {"no package name", {nullptr, "fota.idx", 0, 0, 0, 0}, FALSE},
        {"an empty status name", {"fota.pack", "", 0, 0, 0, 0}, FALSE},
    };
    InRun([&kCases] {
        BringUpRoot();
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.what);
            FOTA_CONTEXT_T ctx;
            // The fill pattern makes a write visible: after a refusal every byte of the context
            // must still be 0xA5, so fotaInit has to finish its checks before it stores anything.
            std::memset(&ctx, 0xA5, sizeof ctx);
            ASSERT_EQ(fotaInit(&ctx, &c.env), c.ok);
            if (!c.ok) {
                const auto* bytes = reinterpret_cast<const UINT8*>(&ctx);
                EXPECT_EQ(std::count(bytes, bytes + sizeof ctx, 0xA5), static_cast<long>(sizeof ctx));
                continue;
            }
            EXPECT_EQ(ctx.blockSize, 4096u);
            EXPECT_STREQ(ctx.packFname, c.env.packFname);
            EXPECT_EQ(std::string(ctx.idxTmpFname), std::string(c.env.idxFname) + "@");
            EXPECT_EQ(ctx.status.state, static_cast<UINT32>(FOTA_STATE_NONE));
        }
        const FOTA_ENV_T env = Env();
        EXPECT_FALSE(fotaInit(nullptr, &env));
        FOTA_CONTEXT_T ctx;
        EXPECT_FALSE(fotaInit(&ctx, nullptr));
        // Pins the size of the context, so a change to its layout shows up here.
        EXPECT_EQ(fotaContextSize(), 148u);
    });
}

TEST_F(FotaTest, TheValidTemporaryFileWinsThenTheStatusFileAndABadFileCountsAsAbsent)
{
    using Bytes = std::vector<std::uint8_t>;
    struct Case { const char* what; Bytes main; Bytes temp; UINT32 state; };
    // Both odd lengths are made from a valid eight-byte status, one byte added or one taken away,
    // so the size of the file is what must rule them out.
    Bytes nine = Status(2);
    nine.push_back(0);
    Bytes seven = Status(2);
    seven.pop_back();
    // State 5 carries a correct CRC and is still refused, so the range of the state is checked
    // apart from the CRC; 4 is the highest value accepted here. In the last two cases the
    // temporary file wins with 3 when valid, and 1 from fota.idx is used when it is damaged.
    const Case kCases[] = {
        {"no file", {}, {}, FOTA_STATE_NONE},
        {"a status file", Status(2), {}, 2},
        {"state 4", Status(4), {}, 4},
        {"state 5 with its CRC", Status(5), {}, FOTA_STATE_NONE},
        {"a wrong CRC", Status(2, false), {}, FOTA_STATE_NONE},
        {"nine bytes", nine, {}, FOTA_STATE_NONE},
        {"seven bytes", seven, {}, FOTA_STATE_NONE},
        {"a temporary file left by a power loss", Status(1), Status(3), 3},
        {"a damaged temporary file", Status(1), Status(3, false), 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EraseOnHost(kFsOffset, kFsSize);
        InRun([&c] {
            BringUpRoot();
            // An empty vector stands for no file at all, not for a file of zero length.
            if (!c.main.empty()) { Put("fota.idx", c.main); }
            if (!c.temp.empty()) { Put("fota.idx@", c.temp); }
            FOTA_CONTEXT_T ctx;
            const FOTA_ENV_T env = Env();
            // A missing or damaged status does not make fotaInit fail; it succeeds with
            // FOTA_STATE_NONE.
            ASSERT_TRUE(fotaInit(&ctx, &env));
            EXPECT_EQ(ctx.status.state, c.state);
        });
    }
}

TEST_F(FotaTest, AStatusWriteReplacesTheFileThroughTheTemporaryOneAndInvalidateRemovesBoth)
{
    InRun([] {
        BringUpRoot();
        Put("fota.idx", Status(1));
        // The write starts with a leftover temporary file. If the flush left this 3 behind, the
        // next fotaInit would prefer it to the new 4.
        Put("fota.idx@", Status(3));
        Put("fota.pack", Package(100));
        FOTA_CONTEXT_T ctx;
        const FOTA_ENV_T env = Env();
        ASSERT_TRUE(fotaInit(&ctx, &env));
        ctx.status.state = 4;
        ASSERT_TRUE(fotaFileSInfoFlush(&ctx));
        EXPECT_EQ(Get("fota.idx"), Status(4));
        EXPECT_FALSE(Exists("fota.idx@"));

        // The flush has just removed the temporary file, so it is put back to give fotaInvalidate
        // both files to remove.
        Put("fota.idx@", Status(3));
        fotaInvalidate(&ctx);
        EXPECT_EQ(ctx.status.state, static_cast<UINT32>(FOTA_STATE_NONE));
        EXPECT_FALSE(Exists("fota.idx"));
        EXPECT_FALSE(Exists("fota.idx@"));
        EXPECT_TRUE(Exists("fota.pack")) << "the package stays";
        // Starting again from the files shows that the status is really gone from flash and was
        // not just cleared in the context.
        ASSERT_TRUE(fotaInit(&ctx, &env));
        EXPECT_EQ(ctx.status.state, static_cast<UINT32>(FOTA_STATE_NONE));
    });
}

}  // namespace
