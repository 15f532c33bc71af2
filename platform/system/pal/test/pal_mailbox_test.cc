// The mailbox services: encoding requests, the traffic channel's mode, result reads and
// ciphering, with the BCPU's double writing the result half.
#include <cstring>

#include "a5_cipher.h"
#include "dma.h"
#include "hal_dma.h"
#include "pal_bcpu_fixture.h"
#include "pal_context.h"
#include "pal_mailbox.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/dma_model.h"
#include "sim/models/sysctrl_model.h"
#include "spc_mailbox.h"
#include "sys_ctrl.h"

namespace {

using pal_doubles::g;

// Each test begins with the layer opened and started against the BCPU's double. A test then writes
// one half of the shared mailbox as the BCPU would, calls a service through Do, and checks the
// other half or the layer's context.
class PalMailboxTest : public PalBcpuTest {
protected:
    PalMailboxTest()
    {
        // Set up before the run, because the start that needs the answer happens inside it.
        bcpu.AnswerStart();
        const sim::RunResult r = Run([this] { OpenAndStart(); });
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }

    // Runs body on the processor; true when it returned.
    bool Do(std::function<void()> body)
    {
        // A run that stops early records a failure and gives false, so ASSERT_TRUE around Do ends
        // the test before it checks results the body never wrote.
        const sim::RunResult r = Run(std::move(body));
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        return r.reason == sim::StopReason::Returned;
    }
};

TEST_F(PalMailboxTest, AccessBurstsOfElevenBitsAreSplitForTheEncoder)
{
    // For 11 bits the low byte takes the data shifted right by 3 and the high byte takes its low
    // eight bits: 0x400 gives 0x80 in the low byte, 0x001 gives 0x01 in the high byte, and 0x7FF
    // fills both. An 8-bit burst passes unchanged.
    struct Case {
        UINT16 data;
        UINT8 size;
        UINT16 word;
    } cases[] = {{0x7FF, 11, 0xFFFF}, {0x400, 11, 0x0080}, {0x001, 11, 0x0100}, {0x5A, 8, 0x5A}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // Index 4 is the last one accepted; RequestsWithABadIndexAreFatal shows 5 refused.
        pal_ABurstDesc_t desc {.Data = c.data, .BufIdx = 4, .Bsic = 0x2B, .Size = c.size};
        ASSERT_TRUE(Do([&] { pal_ABurstEncoding(&desc); }));
        EXPECT_EQ(g_mailbox.pal2spc.statWin.tx.enc.data, c.word);
        EXPECT_EQ(g_mailbox.pal2spc.statWin.tx.enc.bsic, 0x2B);
        EXPECT_EQ(g_mailbox.pal2spc.statWin.tx.enc.size, c.size);
        EXPECT_EQ(g_palCtx.TxCtx[4].type, MBOX_CHAN_TYPE_RACH);
        EXPECT_EQ(g_palCtx.TxCtx[4].encDone, 1);
    }
}

TEST_F(PalMailboxTest, BlocksToEncodeLandInTheBcpuBufferOfTheirSize)
{
    UINT8 block[64];
    for (unsigned i = 0; i < sizeof block; ++i) { block[i] = static_cast<UINT8>(i + 1); }
    // The filler shows where the copy ends: the source's byte 34 is 35 (0x23), so finding 0xEE
    // there means nothing was written past the block.
    std::memset(BcpuDouble::EncBuff(2), 0xEE, 64);
    pal_NBlockDesc_t desc {.BufIdx = 2, .Tsc = 5, .Cs = GSM_CS2, .ChannelType = PAL_PDCH_CHN, .Data = block};
    ASSERT_TRUE(Do([&] { pal_NblockEncoding(&desc); }));
    EXPECT_EQ(std::memcmp(BcpuDouble::EncBuff(2), block, 34), 0);
    EXPECT_EQ(BcpuDouble::EncBuff(2)[34], 0xEE);           // CS-2 blocks are 34 bytes
    EXPECT_EQ(g_palCtx.TxCtx[2].type, PAL_PDCH_CHN);
    EXPECT_EQ(g_palCtx.TxCtx[2].cs, GSM_CS2);
    EXPECT_EQ(g_palCtx.TxCtx[2].encDone, 1);
}

TEST_F(PalMailboxTest, CircuitDataGoesToItsOwnBufferAndAPendingBlockKeepsItsType)
{
    UINT8 block[37];
    std::memset(block, 0xC3, sizeof block);
    std::memset(BcpuDouble::EncBuff(SPC_ENC_BUFF_CDATA), 0, 64);
    pal_NBlockDesc_t facch {.BufIdx = 0, .Tsc = 1, .Cs = GSM_CS1, .ChannelType = PAL_FACCH_CHN, .Data = block};
    pal_NBlockDesc_t data {.BufIdx = 0, .Tsc = 1, .Cs = GSM_CS1, .ChannelType = PAL_CDATA_CHN, .Data = block};
    ASSERT_TRUE(Do([&] {
        pal_StartTch(0x48, 0, nullptr);                       // data, 15-byte blocks
        pal_NblockEncoding(&facch);                           // not yet sent
        // The FACCH block still waits under index 0, so this call may store its bytes but must
        // leave TxCtx[0] alone; otherwise the waiting block would carry the wrong type.
        pal_NblockEncoding(&data);
    }));
    EXPECT_EQ(g_palCtx.TxCtx[0].type, PAL_FACCH_CHN);
    // Byte 14 is the last of a 15-byte block. The source holds 0xC3 in all 37 bytes, so the 0 that
    // follows shows the length came from the channel's mode.
    EXPECT_EQ(BcpuDouble::EncBuff(SPC_ENC_BUFF_CDATA)[14], 0xC3);
    EXPECT_EQ(BcpuDouble::EncBuff(SPC_ENC_BUFF_CDATA)[15], 0);
    g_palCtx.TxCtx[0].encDone = 0;                            // its first burst went out
    ASSERT_TRUE(Do([&] { pal_NblockEncoding(&data); }));
    EXPECT_EQ(g_palCtx.TxCtx[0].type, PAL_CDATA_CHN);
}

TEST_F(PalMailboxTest, RequestsWithABadIndexAreFatal)
{
    UINT8 block[64] {};
    pal_ABurstDesc_t aburst {.Data = 0, .BufIdx = 5, .Bsic = 0, .Size = 8};
    pal_NBlockDesc_t nblock {.BufIdx = 5, .Tsc = 0, .Cs = GSM_CS1, .ChannelType = PAL_CCH_CHN, .Data = block};
    // The buffer index is good here, so the coding scheme is what gets refused. EGPRS_MCS1 appears
    // as 4 in the message, just past CS-4.
    pal_NBlockDesc_t badCs {.BufIdx = 0, .Tsc = 0, .Cs = EGPRS_MCS1, .ChannelType = PAL_PDCH_CHN, .Data = block};
    pal_RxBufferCfg_t rxCfg {.BufferIdx = 5, .ChannelType = PAL_CCH_CHN, .InterruptReq = 0};
    pal_NBlockResult_t result;
    pal_NBurstResult_t burst;
    pal_RxWin_t win {};
    win.WinIdx = 7;
    // A real key, so that the last case is refused for its algorithm number; the case before it
    // passes a null pointer.
    UINT8 key[8] {};
    struct Case {
        const char* fatal;
        std::function<void()> call;
    } cases[] = {
        {"ABurstEncoding: bad BufIdx. 5", [&] { pal_ABurstEncoding(&aburst); }},
        {"NblockEncoding: bad bufIdx. 5", [&] { pal_NblockEncoding(&nblock); }},
        {"NblockEncoding: bad Cs. 4", [&] { pal_NblockEncoding(&badCs); }},
        {"RxBufferCfg: bad BufferIdx. 5", [&] { pal_RxBufferCfg(&rxCfg); }},
        {"GetNBlockResult: bad bufIdx. 5", [&] { pal_GetNBlockResult(5, 0, &result); }},
        {"GetNBlockResult: bad cs. 4", [&] {                  // a coding scheme beyond CS-4
             auto& r = g_mailbox.spc2pal.statWin.rx.nBlock[0];
             // Clears the bad frame flag as well: a result marked bad gives no buffers, and this
             // case needs one that counts as good with a buffer present, leaving the scheme as its
             // only fault.
             r = {};
             r.data[0] = BcpuDouble::BlockBuffer(0);
             r.cs = 4;
             pal_GetNBlockResult(0, 0, &result);
         }},
        {"GetNBurstResultMultslot: bad bstIdx. 4", [&] { pal_GetNBurstResultMultslot(4, 1, &burst); }},
        {"GetMonResult: bad winIdx. 7", [&] { (void)pal_GetMonResult(&win); }},
        {"StartCiphering: bad argument.", [&] { pal_StartCiphering(0, nullptr); }},
        {"StartCiphering: bad algo (3).", [&] { pal_StartCiphering(3, key); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fatal);
        // A fresh run for each case, because the fatal stop ends the run.
        EXPECT_ASSERTED(Run(c.call), c.fatal);
    }
}

TEST_F(PalMailboxTest, AChangeOfTchModeKeepsRateSubChannelAndAmrSetUp)
{
    pal_AMRCfg_t amr {.version = 1, .noiseSuppression = 0, .startModeIdx = 2, .nbActiveCodecSet = 3,
                      .activeCodecSet = {0, 2, 4, 0}, .hysteresis = {1, 1, 0}, .threshold = {10, 20, 0}, .CMIPhase = 1};
    pal_AMRCfg_t back {};
    ASSERT_TRUE(Do([&] {
        pal_StartTch(0x27, 3, &amr);          // half rate, sub-channel 1, AMR speech
        // Both flags are cleared by hand so that their later values come from the mode change
        // alone: initTch must be raised again, while changedAMRCfg must stay 0 because no new AMR
        // set-up is passed.
        g_mailbox.pal2spc.statWin.dedicated.changedAMRCfg = 0;   // the BCPU took it
        g_mailbox.pal2spc.statWin.dedicated.initTch = 0;
        g_mailbox.pal2spc.statWin.dedicated.mode = 0x07;
        // The request supplies the upper part, 0x20, and the mode in place supplies the low part,
        // 0x07, which holds the rate and sub-channel. The result is 0x27 and not the 0x24 asked
        // for.
        pal_ChangeTchMode(0x24, nullptr);
        pal_RetrieveCurrentAMRCfg(&back);
    }));
    const auto& d = g_mailbox.pal2spc.statWin.dedicated;
    EXPECT_EQ(d.mode, 0x27);
    EXPECT_EQ(d.initTch, 1);
    EXPECT_EQ(d.changedAMRCfg, 0);
    EXPECT_EQ(d.active, 1);
    EXPECT_EQ(std::memcmp(&back, &amr, sizeof amr), 0);
}

TEST_F(PalMailboxTest, SaicIsAskedOnlyWhereTheChipHasIt)
{
    for (bool fitted : {true, false}) {
        SCOPED_TRACE(fitted);
        ASSERT_TRUE(Do([&] {
            hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
            // The PLL enable bit is what makes the chip count as fitted in this test. The register
            // is written between an unlock and a lock, and the bit has to be in place before the
            // buffer is configured.
            hwp_sysCtrl->pllCtrl = fitted ? SYS_CTRL_PLL_ENABLE : 0;
            hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
            pal_RxBufferCfg_t pdch {.BufferIdx = 1, .ChannelType = PAL_PDCH_CHN, .InterruptReq = MBOX_DSP_USF_READY};
            pal_RxBufferCfg(&pdch);
        }));
        // The two outcomes differ in bit 0 alone: 3 with SAIC and 2 without.
        EXPECT_EQ(g_mailbox.spc2pal.debug[1], fitted ? 3u : 2u);
        EXPECT_EQ(g_mailbox.pal2spc.statWin.rx.cfg[1].itr, MBOX_DSP_USF_READY);
        EXPECT_TRUE(g_palCtx.palModeIsGprs);
    }
    ASSERT_TRUE(Do([] {
        // The same buffer is configured again for a control channel, so the interrupt request and
        // the GPRS flag left by the loop must both be taken back.
        pal_RxBufferCfg_t cch {.BufferIdx = 1, .ChannelType = PAL_CCH_CHN, .InterruptReq = 0};
        pal_RxBufferCfg(&cch);
    }));
    EXPECT_EQ(g_mailbox.pal2spc.statWin.rx.cfg[1].itr, 0);
    EXPECT_FALSE(g_palCtx.palModeIsGprs);
}

TEST_F(PalMailboxTest, BlockResultsAreCopiedBehindTheCallersHeadRoom)
{
    const UINT8 headOffset = 12;
    // Distinct values from 0x80 to 0xB5 fill the 54 bytes of a CS-4 block, so a shifted or short
    // copy would show in the comparison.
    for (unsigned i = 0; i < 54; ++i) { BcpuDouble::BlockBuffer(0)[i] = static_cast<UINT8>(0x80 + i); }
    std::memset(BcpuDouble::BlockBuffer(1), 0x3C, 64);
    auto& r = g_mailbox.spc2pal.statWin.rx.nBlock[3];
    r = {};
    r.data[0] = BcpuDouble::BlockBuffer(0);
    r.data[1] = BcpuDouble::BlockBuffer(1);
    r.cs = GSM_CS4;
    r.bitError = 17;
    r.bitTotal = 456;
    r.meanBep = 9;
    // The second buffer's length follows from this mode and not from the coding scheme, which sets
    // that of the first.
    g_mailbox.pal2spc.statWin.dedicated.mode = 0xC8;           // data, 37-byte blocks
    pal_NBlockResult_t out;
    // Filled with a pattern so that a field the call leaves out cannot pass by chance; Bfi, for
    // example, has to be written as 0.
    std::memset(&out, 0xA5, sizeof out);
    ASSERT_TRUE(Do([&] { pal_GetNBlockResult(3, headOffset, &out); }));
    EXPECT_EQ(out.Bfi, 0);
    EXPECT_EQ(out.Cs, GSM_CS4);
    EXPECT_EQ(out.BitError, 17);
    EXPECT_EQ(out.BitTotal, 456);
    EXPECT_EQ(out.MeanBEP, 9);
    ASSERT_NE(out.Data[0], nullptr);
    ASSERT_NE(out.Data[1], nullptr);
    EXPECT_EQ(std::memcmp(out.Data[0] + headOffset, BcpuDouble::BlockBuffer(0), 54), 0);
    // Offset 12 + 36 = 48 is the last of the 37 bytes behind the head room.
    EXPECT_EQ(out.Data[1][headOffset + 36], 0x3C);
    EXPECT_EQ(g.heapBlocks.size(), 2u);

    // The structure still holds the pointers of the previous call, so the null pointers must be
    // written anew, and the heap count staying at 2 shows that nothing was allocated.
    r.bfi = 1;                                                 // a bad frame gives no buffers
    ASSERT_TRUE(Do([&] { pal_GetNBlockResult(3, headOffset, &out); }));
    EXPECT_EQ(out.Data[0], nullptr);
    EXPECT_EQ(out.Data[1], nullptr);
    EXPECT_EQ(g.heapBlocks.size(), 2u);
}

TEST_F(PalMailboxTest, AnSchResultIsReadOnlyOnceDecodedAndOnlyAValidOneSynchronises)
{
    auto& sch = g_mailbox.spc2pal.statWin.rx.sch[0];
    pal_SchResult_t out {};
    sch.valid = SPC_SCH_NOT_YET;
    EXPECT_ASSERTED(Run([&] { (void)pal_GetSchResult(0, &out); }), "GetSchResult: Result not yet available");

    // A valid of 0 means decoded but not good, which differs from not yet decoded: the call
    // returns FALSE without stopping, and SynchedOnce stays clear.
    sch = {.snr = 12, .fof = -300, .data = {1, 2, 3, 4}, .valid = 0, .tof = -2, .power = 60};
    BOOL valid = TRUE;
    ASSERT_TRUE(Do([&] { valid = pal_GetSchResult(0, &out); }));
    EXPECT_FALSE(valid);
    EXPECT_FALSE(g_palCtx.SynchedOnce);

    // Nothing but the flag changes, so setting SynchedOnce depends on validity alone.
    sch.valid = 1;
    ASSERT_TRUE(Do([&] { valid = pal_GetSchResult(0, &out); }));
    EXPECT_TRUE(valid);
    EXPECT_TRUE(g_palCtx.SynchedOnce);
    EXPECT_EQ(out.FOf, -300);
    EXPECT_EQ(out.TOf, -2);
    EXPECT_EQ(out.Snr, 12);
    EXPECT_EQ(out.Data[3], 4);
}

TEST_F(PalMailboxTest, MonitoringLevelsAreCappedAt110)
{
    // The second case lands exactly on the cap: 80 + 50 - 20 = 110. The third would give 111 and
    // the last 150, and both are cut to 110.
    struct Case {
        UINT8 gain, measured, level;
    } cases[] = {{30, 20, 60}, {80, 20, 110}, {81, 20, 110}, {100, 0, 110}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measured);
        // Selects the entry for the gain as well as for the mailbox window; the two must belong to
        // the same frame, as the level combines them.
        g_palCtx.FrameResult = 1;
        g_palCtx.MonGain[1][3] = c.gain;
        g_mailbox.spc2pal.win[1].rx.monRes[3] = c.measured;
        pal_RxWin_t win {};
        win.WinIdx = 3;
        UINT8 level = 0;
        ASSERT_TRUE(Do([&] { level = pal_GetMonResult(&win); }));
        EXPECT_EQ(level, c.level);      // gain + 50 (DigRF) - measured
    }
}

TEST_F(PalMailboxTest, BurstResultsCorrectTheFrequencyAndLearnSaturatingDcOffsets)
{
    g_palCtx.FrameResult = 2;
    g_palCtx.NBGain[2] = 40;
    g_palCtx.NBGainAnaLev[2] = 3;
    g_palCtx.NBGainDigLev[2] = 0;                     // amplitude factor 8192
    g_palCtx.Afc = {};
    g_palCtx.Afc.Freq = 150;
    g_palCtx.Afc.UpdtPending = TRUE;
    // Index 600 is a DCS 1800 channel, so this band's offset applies. The frequency reported is
    // 400 - 150 - 20 = 230.
    pal_doubles::XcvRxTxFreqOffset()[GSM_BAND_DCS1800] = 20;
    auto& r = g_mailbox.spc2pal.win[2].rx.burstRes;
    r = {.dco_I = 511, .dco_Q = -511, .fof = 400, .tof = -3, .snr = 25, .pwr = 30, .sid = 1};
    pal_NBurstResult_t out {};
    // 8192 x 511 = 0x3FE000 a burst: the accumulator reaches its bound of 0x3FE0000 at the 16th.
    ASSERT_TRUE(Do([&] {
        // Four calls more than the 16 that reach the bound. Unbounded, the sum would be 20 x
        // 0x3FE000 = 0x4FD8000.
        for (int i = 0; i < 20; ++i) { pal_GetNBurstResult(0, 600, &out); }
    }));
    EXPECT_EQ(out.FOf, 400 - 150 - 20);
    EXPECT_EQ(out.TOf, -3);
    EXPECT_EQ(out.Snr, 25);
    EXPECT_EQ(out.SID, 1);
    EXPECT_EQ(out.Pwr, 50 - 30 + 40);
    EXPECT_EQ(g_palDC.DCOff_I_temp[1][3], 0x3FE0000);
    EXPECT_EQ(g_palDC.DCOff_Q_temp[1][3], -0x3FE0000);
    // The bound is 511 x 0x20000, so the learned offset is the accumulator divided by 131072,
    // which is again the 511 each burst measured. The indices are the band group and the analog
    // gain level.
    EXPECT_EQ(g_palCtx.DCOff_I[1][3], 511);
    EXPECT_EQ(g_palCtx.DCOff_Q[1][3], -511);
    EXPECT_EQ(g_palCtx.DCOff_I[0][3], 0);             // the GSM 850/900 group untouched
}

TEST_F(PalMailboxTest, TheA5KeyIsLoadedBigEndianAndWaitsForABusyCipherBlock)
{
    UINT8 key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    auto& a5 = chip.Model<sim::A5CipherModel>();
    a5.SetBusy(true);                                         // ciphering a burst for the BCPU
    // Scheduled before the run because the processor is then waiting inside pal_StartCiphering;
    // the block comes free only through this event.
    chip.Events().After(200 * sim::kMicrosecond, [&a5] { a5.SetBusy(false); });
    ASSERT_TRUE(Do([&] { pal_StartCiphering(2, key); }));
    // The first byte of the array, 0x01, ends up as the most significant byte of the key.
    EXPECT_EQ(a5.Kc(), 0x0123456789ABCDEFull);
    EXPECT_EQ(g_mailbox.pal2spc.statWin.ciphMode, MBOX_CIPH_A53);
    ASSERT_TRUE(Do([] { pal_StopCiphering(); }));
    EXPECT_EQ(g_mailbox.pal2spc.statWin.ciphMode, MBOX_CIPH_OFF);
}

TEST_F(PalMailboxTest, GprsCipheringWorksInPlaceAndRefusesABadDirectionInsteadOfSpinning)
{
    // An LLC frame in PSRAM, where the heap blocks of the GPRS layers live.
    constexpr UINT16 kLength = 40;
    auto* frame = reinterpret_cast<UINT8*>(0x82300000u);
    UINT8 original[kLength];
    // Keeps a copy, since the ciphering overwrites the frame itself.
    for (unsigned i = 0; i < kLength; ++i) { original[i] = frame[i] = static_cast<UINT8>(i); }
    pal_GprsCiphering_t req {.Kc = {1, 2, 3, 4, 5, 6, 7, 8}, .Algo = 2, .Input = 0x12345678, .Direction = 0,
                             .Length = kLength, .DataBlock = frame};
    ASSERT_TRUE(Do([&] { pal_GprsCiphering(&req); }));
    EXPECT_NE(std::memcmp(frame, original, kLength), 0);
    // The cipher combines the data with a key stream by exclusive or, so a second pass with the
    // same key, input and direction cancels the first and gives the plain bytes back.
    ASSERT_TRUE(Do([&] { pal_GprsCiphering(&req); }));        // the same key stream again
    EXPECT_EQ(std::memcmp(frame, original, kLength), 0);

    req.Direction = 2;
    EXPECT_ASSERTED(Run([&] { pal_GprsCiphering(&req); }), "GprsCiphering: bad block or direction");
    // Put back to a good value so that the algorithm is the only thing left to refuse.
    req.Direction = 0;
    req.Algo = 3;
    EXPECT_ASSERTED(Run([&] { pal_GprsCiphering(&req); }), "GprsCiphering: bad algo: 3.");
}

// Blocks that never come free (stuck model bits): the key load and the GEA pass, which have no
// error to give, stop the system with the register named within a TDMA frame and within the
// DMA engine's longest transfer.
TEST_F(PalMailboxTest, ACipherBlockOrDmaEngineThatNeverComesFreeIsFatalWithinItsBound)
{
    UINT8 key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // Holds the busy bit at 1 whatever the model does, so the wait for the key register can end
    // only by its own time limit.
    chip.Model<sim::A5CipherModel>().StickBits(offsetof(HWP_A5_CIPHER_T, status), A5_CIPHER_BUSY, A5_CIPHER_BUSY);
    sim::Time start = chip.Now();
    auto result = Run([&] { pal_StartCiphering(2, key); });
    EXPECT_ASSERTED(result, "A5 status: key register free");
    // Measured in simulated time from just before the run; the 2 ticks on top of the limit are
    // slack.
    EXPECT_LE(result.at - start, sim::Ticks(76 + 2));

    UINT8 block[16] = {};
    pal_GprsCiphering_t req {.Kc = {1, 2, 3, 4, 5, 6, 7, 8}, .Algo = 2, .Input = 0x12345678, .Direction = 0,
                             .Length = sizeof block, .DataBlock = block};
    // Holds the free bit at 0, so no channel is ever granted and the engine's refusal has to come
    // back as the fatal message.
    chip.Model<sim::DmaModel>().StickBits(offsetof(HWP_DMA_T, getChannel), DMA_CHANNEL_FREE, 0);
    start = chip.Now();
    result = Run([&] { pal_GprsCiphering(&req); });
    EXPECT_ASSERTED(result, "GprsCiphering: refused by the engine (3).");   // HAL_ERR_RESOURCE_TIMEOUT
    EXPECT_LE(result.at - start, sim::Ticks(HAL_DMA_ENGINE_TICKS + 2));
}

TEST_F(PalMailboxTest, DtxUseIsReportedOnce)
{
    // Each starts at the opposite of what is expected, so both reads must really write their
    // result.
    BOOL first = FALSE, second = TRUE;
    ASSERT_TRUE(Do([&] {
        pal_SetDtx(TRUE);
        g_mailbox.spc2pal.dtxUsed = 1;          // the BCPU left out an uplink frame
        first = pal_GetDtx();
        // The first read takes the BCPU's flag back, so the second finds nothing new to report.
        second = pal_GetDtx();
    }));
    EXPECT_EQ(g_mailbox.pal2spc.dtxAllowed, 1);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

}  // namespace
