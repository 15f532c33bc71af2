// The speech FIFO's two sides, driven as the physical layer and the VoC drive them: frames are
// tagged by their first data word so that a test sees which frame each side gets back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hal_speech.h"
#include "neighbour_doubles.h"
#include "spc_mailbox.h"
#include "hal_fixture.h"

namespace {

HAL_SPEECH_DEC_IN_T Downlink(UINT16 tag)
{
    HAL_SPEECH_DEC_IN_T rx {};
    rx.codecMode = 0;
    rx.decInBuf[0] = tag;
    return rx;
}

HAL_SPEECH_ENC_OUT_T Uplink(UINT16 tag)
{
    HAL_SPEECH_ENC_OUT_T tx {};
    tx.encMode = 0;
    tx.sp = 1;
    tx.encOutBuf[0] = tag;
    return tx;
}

class SpeechFifoTest : public HalTest {
protected:
    SpeechFifoTest()
    {
        g_mailbox.pal2spc.statWin.dedicated.mode = 0;   // full-rate speech
        doubles::g.voiceServiceActive = true;
        hal_SpeechFifoReset();
    }
    // The modem side's push; returns the uplink frame it got.
    HAL_SPEECH_ENC_OUT_T Push(UINT16 tag)
    {
        const HAL_SPEECH_DEC_IN_T rx = Downlink(tag);
        HAL_SPEECH_ENC_OUT_T tx {};
        hal_SpeechPushRxPopTx(&rx, &tx);
        return tx;
    }
    // The VoC side's pop; returns the downlink frame it got.
    HAL_SPEECH_DEC_IN_T Pop(UINT16 tag)
    {
        const HAL_SPEECH_ENC_OUT_T tx = Uplink(tag);
        HAL_SPEECH_DEC_IN_T rx {};
        hal_SpeechPopRxPushTx(&rx, &tx);
        return rx;
    }
    // Ten pushes after the reset take the muted frames; the FIFO keeps going two ahead.
    void PassMutedFrames()
    {
        for (UINT16 i = 0; i < 10; ++i) {
            Push(100 + i);
            Pop(200 + i);
        }
    }
};

TEST_F(SpeechFifoTest, FirstPopReadsTheSlotTwoFramesBehindTheFirstPush)
{
    // Before the first push, the VoC's pops drag the write side along: no slot out of range.
    const HAL_SPEECH_DEC_IN_T early = Pop(1);
    EXPECT_EQ(early.codecMode, 0xFFFF);
    hal_SpeechFifoReset();
    Push(10);
    Push(11);
    Push(12);
    // The read side followed the writes while the VoC was idle: it is two behind the last write.
    EXPECT_EQ(Pop(1).decInBuf[0], 11);
    EXPECT_EQ(Pop(2).decInBuf[0], 12);
}

TEST_F(SpeechFifoTest, SteadyExchangeDelaysEachDirectionByAFixedNumberOfFrames)
{
    PassMutedFrames();
    std::vector<UINT16> uplink, downlink;
    for (UINT16 i = 0; i < 4; ++i) {
        uplink.push_back(Push(300 + i).encOutBuf[0]);
        downlink.push_back(Pop(400 + i).decInBuf[0]);
    }
    // The VoC decodes the frame pushed one exchange earlier; an uplink frame it leaves in a slot
    // goes out when the modem side comes round to that slot, four frames later.
    EXPECT_EQ(downlink, (std::vector<UINT16> {109, 300, 301, 302}));
    EXPECT_EQ(uplink, (std::vector<UINT16> {207, 208, 209, 400}));
    EXPECT_FALSE(g_halSpeechFifo.rxOverflowTxUnderflow);
    EXPECT_FALSE(g_halSpeechFifo.txOverflowRxUnderflow);
}

TEST_F(SpeechFifoTest, FivePushesWithoutPopInvalidateTheUplinkAndResynchronise)
{
    PassMutedFrames();
    for (UINT16 i = 0; i < 5; ++i) { Push(500 + i); }
    EXPECT_TRUE(g_halSpeechFifo.rxOverflowTxUnderflow);
    for (const HAL_SPEECH_FIFO_ELM_T& slot : g_halSpeechFifo.fifo) { EXPECT_EQ(slot.tx.encMode, 0xFFFF); }
    // The fourth push found the FIFO full and put the read side one behind itself; the fifth
    // dragged it along, as the VoC had not popped since.
    EXPECT_EQ(Pop(1).decInBuf[0], 503);
    EXPECT_EQ(Pop(2).decInBuf[0], 504);
}

TEST_F(SpeechFifoTest, PopWithNothingPushedGivesBadFramesAndMovesTheWriteSideAhead)
{
    PassMutedFrames();
    Pop(1);
    Pop(2);   // the write side's two frames of lead are used up
    const HAL_SPEECH_DEC_IN_T bad = Pop(3);
    EXPECT_TRUE(g_halSpeechFifo.txOverflowRxUnderflow);
    EXPECT_EQ(bad.bfi, 1);
    EXPECT_EQ(bad.decFrameType, 7);
    // Three ahead: the modem's next frame is read three pops later.
    Push(600);
    EXPECT_EQ(Pop(4).bfi, 1);
    EXPECT_EQ(Pop(5).bfi, 1);
    EXPECT_EQ(Pop(6).decInBuf[0], 600);
}

TEST_F(SpeechFifoTest, UplinkIsMutedForTenFramesAndWheneverTheVoiceServiceIsIdle)
{
    std::vector<bool> muted;
    for (UINT16 i = 0; i < 14; ++i) {
        muted.push_back(Push(700 + i).encOutBuf[0] == 0x4820);
        Pop(800 + i);
    }
    EXPECT_EQ(muted, (std::vector<bool> {true, true, true, true, true, true, true, true, true, true, false, false, false, false}));
    doubles::g.voiceServiceActive = false;
    EXPECT_EQ(Push(750).encOutBuf[0], 0x4820);
}

TEST_F(SpeechFifoTest, MutedFrameFollowsTheMailboxCodec)
{
    struct Case {
        UINT8 mode;
        UINT16 encMode, encFrameType;
        std::vector<UINT16> words;   // leading words written; the rest stay as they were
    };
    const Case cases[] = {
        {0x00, 0xFFFF, 9, {0x4820, 0xD617, 0x0284, 0, 0, 0x8000, 2, 0, 0, 0x0280, 0, 0, 0x8000, 2, 0, 0, 0, 0x1D3F}},
        {0x01, 0xFFFF, 9, {0x2C80, 0x9771, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x2D41, 0x5555}},
        {0x10, 0xFFFF, 9, {0xFCDB, 0x9C4B, 0x600D, 0xFFFF, 0x001F, 0xC000, 0xFFFD, 0x007F, 0, 0xFFF0, 0x0FFF, 0,
                           0xFFF0, 0x3FF3, 0, 0x2FA0, 0x5555}},
        {0x20, 15, 3, {0x5555}},
        {0x30, 0x1234, 9, {0x5555}},   // no speech codec: the frame is left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        g_mailbox.pal2spc.statWin.dedicated.mode = c.mode;
        HAL_SPEECH_ENC_OUT_T frame {};
        frame.encMode = 0x1234;
        frame.encFrameType = 9;
        frame.sp = 1;
        for (UINT16& w : frame.encOutBuf) { w = 0x5555; }
        hal_SpeechMuteVoiceFrame(&frame);
        EXPECT_EQ(frame.encMode, c.encMode);
        EXPECT_EQ(frame.encFrameType, c.encFrameType);
        EXPECT_EQ(frame.sp, c.mode == 0x30 ? 1 : 0);
        EXPECT_EQ(std::vector<UINT16>(frame.encOutBuf, frame.encOutBuf + c.words.size()), c.words);
    }
}

}  // namespace
