// A decoded speech block's way to the VoC, on the control layer's context: the bad-frame filter's
// thresholds by codec, and the speech record's TAF, UFI and vocoder bad-frame indication.
#include "bcpu_fixture.h"
#include "spc_block.h"
#include "spc_internal.h"
#include "spp_coding.h"

namespace {

class SpeechDecTest : public BcpuProgramTest {
protected:
    // The context as the program's start leaves its thresholds, the loops open.
    void SetUp() override
    {
        spc_SetStartValues();
        g_mailbox.pal2spc.statWin.loopMode = 10;
    }

    // Puts one decoded block's result into the global context and clears the downlink DTX fields
    // and the bad-frame count, so that no case inherits them from the one before. The result is
    // value-initialised first, which leaves Bfi at 0 (good) whatever the error count.
    static void Block(UINT8 mode, UINT16 errors, UINT8 sid = SPP_SID_SPEECH)
    {
        SPC_CONTEXT_T& c = g_spcCtxStruct;
        c.ChMode = mode;
        c.NBlock_result = SPP_N_BLOCK_RESULT_T{};
        c.NBlock_result.BitError = errors;
        c.NBlock_result.BitTotal = 456;
        c.NBlock_result.Voc_Sid = sid;
        c.DTX_dwnlk_flag = 0;
        c.DTX_dwnlk_count = 0;
        c.BFI_count = 0;
    }
};

constexpr UINT8 kFr = 0x04, kEfr = 0x14, kHr = 0x05, kHrSub1 = 0x07, kAfs = 0x24, kAhs = 0x25;

TEST_F(SpeechDecTest, BadFrameFilterThresholdsByCodecAndLoop)
{
    struct Case {
        const char* what;
        UINT8 mode;
        UINT8 rxCodecMode;   // AMR
        INT16 blockSnr, lastSnr;
        UINT16 errors;
        UINT8 loop;
        bool bad;
    };
    // Cases mostly come in pairs on either side of a limit. Full rate adds the SNR of this block
    // and the last: -6 and -7 give -13, which a single bit error turns bad, while -6 and -6 give
    // -12 and pass. Half rate looks at this block alone, so a last SNR of 50 does not rescue -1.
    // AFS and AHS need both a low SNR and more errors than the codec mode allows: at a sum of -13,
    // mode 7 passes 50 errors and fails 51.
    const Case cases[] = {
        {"FR: 80 bit errors pass", kFr, 0, 20, 20, 80, 10, false},
        {"FR: 81 are bad", kFr, 0, 20, 20, 81, 10, true},
        {"FR: SNR -13 over two blocks, one error: bad", kFr, 0, -6, -7, 1, 10, true},
        {"FR: SNR -12 over two blocks, one error: good", kFr, 0, -6, -6, 1, 10, false},
        {"FR: SNR -20 without an error: good", kFr, 0, -10, -10, 0, 10, false},
        {"HR: 60 pass", kHr, 0, 20, 0, 60, 10, false},
        {"HR: 61 are bad", kHr, 0, 20, 0, 61, 10, true},
        {"HR: SNR -1 of this block alone, one error: bad", kHr, 0, -1, 50, 1, 10, true},
        {"HR: SNR 0, one error: good", kHr, 0, 0, -50, 1, 10, false},
        {"EFR: never forced", kEfr, 0, -30, -30, 200, 10, false},
        {"AFS 12.2: SNR -13, 51 errors: bad", kAfs, 7, -7, -6, 51, 10, true},
        {"AFS 12.2: SNR -13, 50 errors: good", kAfs, 7, -7, -6, 50, 10, false},
        {"AFS 4.75: SNR -13, 61 errors: good", kAfs, 0, -7, -6, 61, 10, false},
        {"AFS 4.75: SNR -13, 62 errors: bad", kAfs, 0, -7, -6, 62, 10, true},
        {"AFS: SNR -12, 200 errors: good", kAfs, 7, -6, -6, 200, 10, false},
        {"AHS 4.75: SNR -1, 29 errors: bad", kAhs, 0, -1, -40, 29, 10, true},
        {"AHS 7.95: SNR -1, 9 errors: good", kAhs, 5, -1, -40, 9, 10, false},
        {"AHS 7.95: SNR -1, 10 errors: bad", kAhs, 5, -1, -40, 10, 10, true},
        {"AHS: SNR 0: good", kAhs, 0, 0, -40, 100, 10, false},
        {"loop A: nothing forced", kFr, 0, 20, 20, 200, 1, false},
        {"loop I: nothing forced", kFr, 0, 20, 20, 200, 11, false},
        {"loop C: forced as without a loop", kFr, 0, 20, 20, 200, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block(c.mode, c.errors);
        SPC_CONTEXT_T& ctx = g_spcCtxStruct;
        ctx.RxCodecMode = c.rxCodecMode;
        ctx.BlockSnR = c.blockSnr;
        // Has to be set for each case, because the filter overwrites it with the current block's
        // SNR on its way out.
        ctx.LastBlockSnR = c.lastSnr;
        g_mailbox.pal2spc.statWin.loopMode = c.loop;
        patch_spc_BfiFilter();
        // Block left Bfi good, so a bad value here can only come from the filter.
        EXPECT_EQ(ctx.NBlock_result.Bfi, c.bad ? SPP_BFI_BAD : SPP_BFI_GOOD);
        EXPECT_EQ(ctx.LastBlockSnR, c.blockSnr);   // kept for the next block
    }
}

TEST_F(SpeechDecTest, SpeechRecordCarriesTafUfiAndTheVocodersBadFrameIndication)
{
    struct Case {
        const char* what;
        UINT8 mode;
        UINT8 fnMod104;
        UINT16 errors;
        UINT8 sid;
        UINT16 taf, ufi, bfi;
    };
    // TAF depends on the frame number modulo 104: 59 for full rate, and for half rate two
    // positions 52 frames apart, 6 and 58 or 20 and 72 by sub-channel. UFI appears in the
    // half-rate cases only, from 31 errors. A half-rate frame turns bad at 71 errors, but a SID
    // already does at 31, once it is unreliable. The TAF rows have no errors and the error rows
    // use frame 0, so each group tests one rule.
    const Case cases[] = {
        {"FR at 59: TAF", kFr, 59, 0, SPP_SID_SPEECH, 1, 0, 0},
        {"FR at 58: no TAF", kFr, 58, 0, SPP_SID_SPEECH, 0, 0, 0},
        {"HR sub-channel 0 at 6", kHr, 6, 0, SPP_SID_SPEECH, 1, 0, 0},
        {"HR sub-channel 0 at 58", kHr, 58, 0, SPP_SID_SPEECH, 1, 0, 0},
        {"HR sub-channel 0 at 20: no TAF", kHr, 20, 0, SPP_SID_SPEECH, 0, 0, 0},
        {"HR sub-channel 1 at 20", kHrSub1, 20, 0, SPP_SID_SPEECH, 1, 0, 0},
        {"HR sub-channel 1 at 72", kHrSub1, 72, 0, SPP_SID_SPEECH, 1, 0, 0},
        {"HR sub-channel 1 at 6: no TAF", kHrSub1, 6, 0, SPP_SID_SPEECH, 0, 0, 0},
        {"HR 30 errors: reliable", kHr, 0, 30, SPP_SID_SPEECH, 0, 0, 0},
        {"HR 31 errors: unreliable speech stays good", kHr, 0, 31, SPP_SID_SPEECH, 0, 1, 0},
        {"HR 31 errors: an unreliable SID is bad", kHr, 0, 31, SPP_SID_VALID, 0, 1, 1},
        {"HR 70 errors: good for the vocoder", kHr, 0, 70, SPP_SID_SPEECH, 0, 1, 0},
        {"HR 71 errors: bad for the vocoder", kHr, 0, 71, SPP_SID_SPEECH, 0, 1, 1},
        {"FR 80 errors: good", kFr, 0, 80, SPP_SID_SPEECH, 0, 0, 0},
        {"FR 81 errors: bad", kFr, 0, 81, SPP_SID_SPEECH, 0, 0, 1},
        {"EFR 100 errors: good", kEfr, 0, 100, SPP_SID_SPEECH, 0, 0, 0},
        {"EFR 101 errors: bad", kEfr, 0, 101, SPP_SID_SPEECH, 0, 0, 1},
        {"AFS 101 errors: bad", kAfs, 0, 101, SPP_SID_SPEECH, 0, 0, 1},
    };
    // Nine words become 18 half-words, low half first: 0x11112222 gives 0x2222 and then 0x1111,
    // and the upper half of word 8 lands in the last entry, 17.
    const UINT32 frame[9] = {0x11112222u, 0x33334444u, 0, 0, 0, 0, 0, 0, 0x99990000u};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block(c.mode, c.errors, c.sid);
        g_spcCtxStruct.AFNmod104 = c.fnMod104;
        // Filled with a pattern that matches none of the expected values, so a field the update
        // fails to write shows up as a mismatch instead of passing as a stale or zero value.
        std::memset(&g_mailbox.spc2pal.speechDecIn, 0xA5, sizeof g_mailbox.spc2pal.speechDecIn);
        spc_UpdateSpeechDec(frame);
        const SPC_MBOX_SPEECH_DEC_IN_T& d = g_mailbox.spc2pal.speechDecIn;
        EXPECT_EQ(d.taf, c.taf);
        EXPECT_EQ(d.ufi, c.ufi);
        EXPECT_EQ(d.bfi, c.bfi);
        EXPECT_EQ(d.sid, c.sid);
        EXPECT_EQ(d.decInBuf[0], 0x2222);
        EXPECT_EQ(d.decInBuf[1], 0x1111);
        EXPECT_EQ(d.decInBuf[17], 0x9999);
    }
}

TEST_F(SpeechDecTest, ABadFrameHoldsTheDownlinkDtxStateForTwoFrames)
{
    const UINT32 frame[9] = {};
    const UINT16 errors[] = {0, 200, 0, 0, 0};
    const UINT16 expected[] = {0, 1, 1, 1, 0};
    // Called once, before the loop: calling it for each frame would clear the DTX fields and the
    // bad-frame count between updates. The loop changes only the error count. The 200 errors at
    // index 1 exceed full rate's 80, so that frame is bad; the error-free frames 2 and 3 are still
    // reported bad, and frame 4 is good again.
    Block(kFr, 0);
    for (std::size_t i = 0; i < std::size(errors); ++i) {
        SCOPED_TRACE(i);
        g_spcCtxStruct.NBlock_result.BitError = errors[i];
        spc_UpdateSpeechDec(frame);
        EXPECT_EQ(g_mailbox.spc2pal.speechDecIn.bfi, expected[i]);
    }
}

TEST_F(SpeechDecTest, TheCodecModeWordIsTheVocsAndUnknownModesAreMarked)
{
    struct Case { UINT8 mode; UINT16 word; };
    // Modes 0 and 7 are the ends of the speech codec range; 8 to 10 have words of their own, and
    // 11 is the first value past them.
    const Case cases[] = {{0, 0x000F}, {7, 0x0077}, {8, 0x1FFF}, {9, 0x2FFF}, {10, 0x0177}, {11, SPC_VOC_MODE_UNKNOWN}};
    for (const Case& c : cases) { EXPECT_EQ(spc_SppToMboxSpeechMode(c.mode), c.word) << int{c.mode}; }
}

TEST_F(SpeechDecTest, LoopIAnswersWithItsPatternAndLoopAErasesBadFrames)
{
    UINT32 frame[16];
    // Each word differs, from 0x01010101 to 0x10101010, and none is 0 or 0x55555555, so neither
    // loop I's pattern nor an erased word can be mistaken for copied input.
    for (UINT32 i = 0; i < 16; ++i) { frame[i] = 0x01010101u * (i + 1); }
    g_mailbox.pal2spc.statWin.loopMode = 11;
    spc_CheckLoopMode(frame);
    // Read after the first call and reused for the loop A checks below, which therefore expect the
    // later calls to write to the same buffer.
    const auto* loop = reinterpret_cast<const UINT32*>(g_spcCtxStruct.loopC_buffer);
    ASSERT_NE(loop, nullptr);
    for (UINT32 i = 0; i < 16; ++i) { EXPECT_EQ(loop[i], 0x55555555u) << i; }
    g_mailbox.pal2spc.statWin.loopMode = 1;
    // Loop A takes the bad-frame indication from the context's own speech record, not from the
    // mailbox copy the tests above read.
    g_spcCtxStruct.speechDecIn.bfi = 0;
    spc_CheckLoopMode(frame);
    EXPECT_EQ(loop[3], frame[3]);
    g_spcCtxStruct.speechDecIn.bfi = 1;
    spc_CheckLoopMode(frame);
    // The previous call left 0x04040404 here, so a zero shows that the bad frame was actively
    // erased and not merely left uncopied.
    EXPECT_EQ(loop[3], 0u);
}

}  // namespace
