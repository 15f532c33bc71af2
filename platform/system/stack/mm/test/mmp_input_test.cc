// What the network sends never stops MM or reaches outside a buffer: the downlink GMM rows of
// the corpus through the GPRS machine in the state each answers, reject causes of every value,
// and a seeded loop of mangled GMM messages (run under ASan and UBSan).
#include <gtest/gtest.h>

#include <random>

#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mmp_bench.h"
#include "mmp_proc.h"
#include "task_bench.h"

namespace {

using namespace mmp_bench;

struct CorpusRow {
    const char* id;     // row of ../shared/corpus/mm_gmm.tsv
    Bytes l3;
    u8 after;           // the state the message leads to
};
// The downlink GMM rows that answer attach, update and detach; the others (authentication,
// identity, information) are the common procedures' and only must not disturb a registration.
const CorpusRow kAttachRows[] = {
    {"MMG-001 attach accept, follow-on proceed (pycrate)",
     {0x08, 0x02, 0x09, 0x5e, 0x01, 0x02, 0xf8, 0x10, 0x04, 0x05, 0x01, 0x18, 0x05, 0xf4, 0xff, 0xc8, 0x56, 0x60,
      0x2a, 0x01, 0x2c, 0x38, 0x01, 0xe0},
     MMP_REG},
    {"MMG-002 attach accept (libosmo-gprs)",
     {0x08, 0x02, 0x01, 0x2a, 0x44, 0x32, 0xf4, 0x07, 0x00, 0x05, 0x00, 0x17, 0x16, 0x18, 0x05, 0xf4, 0xea, 0x71,
      0x1b, 0x41},
     MMP_REG},
    {"MMG-005 attach accept (osmo-ttcn3-hacks)",
     {0x08, 0x02, 0x01, 0x34, 0x04, 0x32, 0xf4, 0x40, 0x00, 0xc8, 0x00, 0x18, 0x05, 0xf4, 0xfb, 0x14, 0x6d, 0xdd},
     MMP_REG},
    {"MMG-006 attach reject 7 (osmo-sgsn)", {0x08, 0x04, 0x07}, MMP_NULL},
};
const Bytes kOtherRows[] = {
    {0x08, 0x12, 0x00, 0x00, 0x21, 0x1f, 0x12, 0xd4, 0x33, 0xea, 0xc6, 0x6f, 0x82, 0x1c, 0xe2, 0xdf, 0xaf, 0x54,
     0xc2, 0xc4, 0x3b, 0x80, 0x28, 0x10, 0xac, 0x53, 0x7c, 0xb6, 0x94, 0x0c, 0x00, 0x00, 0x6a, 0x1e, 0xc8, 0xee,
     0x4e, 0x0c, 0x7c, 0x8e},                                                            // MMG-007
    {0x08, 0x12, 0x10, 0x20, 0x21, 0xe2, 0xa6, 0xf3, 0xf8, 0xbb, 0x9e, 0xa7, 0x01, 0xe0, 0xce, 0x4f, 0x33, 0x64,
     0xa9, 0x91, 0x75, 0x80},                                                            // MMG-008
    {0x08, 0x21, 0x43, 0x08, 0x80, 0x4f, 0x79, 0xd8, 0x7d, 0x2e, 0x83, 0x8c, 0x45, 0x08, 0x80, 0x4f, 0x79, 0xd8,
     0x7d, 0x2e, 0x83, 0x8c, 0x47, 0x71, 0x01, 0x91, 0x90, 0x72, 0x74, 0x80, 0x49, 0x01, 0x01},   // MMG-014
    {0x08, 0x15, 0x03},                                                                  // MMG-016
    {0x08, 0x15, 0x02},                                                                  // MMG-017
};
// Update accepts and reject of the corpus: MMG-020, -021, -023, -024.
const Bytes kRauRows[] = {
    {0x08, 0x09, 0x00, 0x05, 0x32, 0xf4, 0x07, 0x00, 0x05, 0x00, 0x18, 0x05, 0xf4, 0xec, 0x99, 0x90, 0x02, 0x17,
     0x05},
    {0x08, 0x09, 0x00, 0x49, 0x21, 0x63, 0x54, 0x40, 0x50, 0x60, 0x19, 0x54, 0xab, 0xb3, 0x18, 0x05, 0xf4, 0xef,
     0xe2, 0xb7, 0x00, 0x17, 0x16},
    {0x08, 0x09, 0x00, 0x49, 0x21, 0x63, 0x54, 0x40, 0x50, 0x60, 0x19, 0x54, 0xab, 0xb3, 0x18, 0x05, 0xf4, 0xe0,
     0x54, 0x32, 0x10, 0x17, 0x16},
    {0x08, 0x0b, 0x0a, 0x00},
};

// The SIM valid for GPRS only: the CS machine stays out of the way when the location area
// changes from one round to the next.
void StartGprsOnly()
{
    Start();
    mmCtx[mmc_bench::kSim].mmsimIf.SimStatus &= static_cast<u8>(~MM_SIM_VALID_CS);
}

// Back to a registration whatever the last message did: a valid SIM again, a cell of a new
// location area (none forbidden yet), an attach accepted.
// A location area of its own for each round, in a PLMN of its own, so that what one round
// forbids does not stand in a later one's way.
Bytes LaiOf(u16 round)
{
    return {0x62, static_cast<u8>(0xF2 ^ (round >> 8)), static_cast<u8>(round), static_cast<u8>(round >> 8),
            static_cast<u8>(round + 1)};
}

void Reregister(u16 round)
{
    mmCtx[mmc_bench::kSim].mmsimIf.SimStatus |= MM_SIM_READ;
    GprsCell(LaiOf(round));
    if (State() != MMP_PIP) { Post(MMP_ATTACH_REQ, {1}); }
    // An attach, or an update when the machine was still registered: either is accepted.
    for (int n = 0; n < 4 && State() != MMP_REG; ++n) {
        const auto up = NextGmm(200);
        if (up) { Sent(*up); }
        const bool attach = up ? up->l3[1] == 0x01 : mmCtx[mmc_bench::kSim].mmpCtx.CurProc == MMP_CUR_PROC_ATTACH;
        Dl(attach ? AttachAccept() : RauAccept(0x00, 1));
    }
    while (auto up = NextGmm(20)) { Sent(*up); }
}

std::optional<Uplink> UpdateSent(u16 round)
{
    GprsCell(LaiOf(round), 2);
    auto up = NextGmm(200);
    if (up) { Sent(*up); }
    return up;
}

TEST(GmmInput, CorpusRowsThroughTheMachine)
{
    RunGmm([] {
        StartGprsOnly();
        for (const CorpusRow& row : kAttachRows) {
            SCOPED_TRACE(row.id);
            mmCtx[mmc_bench::kSim].mmsimIf.SimStatus |= MM_SIM_READ;
            GprsCell(kLai);
            Post(MMP_ATTACH_REQ, {1});
            auto req = NextGmm();
            ASSERT_TRUE(req.has_value());
            Sent(*req);
            Dl(row.l3);
            EXPECT_EQ(State(), row.after);
            while (auto up = NextGmm(50)) { Sent(*up); }
            if (State() == MMP_REG) {
                for (const Bytes& other : kOtherRows) { Dl(other); }
                EXPECT_EQ(State(), MMP_REG);
                Post(MMP_DETACH_REQ, {1});
                while (auto up = NextGmm(50)) { Sent(*up); }
                Dl({0x08, 0x06, 0x00});   // MMG-010, detach accept
                EXPECT_EQ(State(), MMP_NULL);
            }
        }
        for (u8 i = 0; i < std::size(kRauRows); ++i) {
            SCOPED_TRACE(i);
            Reregister(static_cast<u16>(10 + i));
            ASSERT_EQ(State(), MMP_REG);
            ASSERT_TRUE(UpdateSent(static_cast<u16>(10 + i)).has_value());
            Dl(kRauRows[i]);
            // The accepts register; the reject (cause 10) attaches again at once.
            EXPECT_EQ(State(), i < 3 ? MMP_REG : MMP_PIP);
            while (auto up = NextGmm(50)) { Sent(*up); }
        }
        Dl({0x08, 0x05, 0x02});   // MMG-013: detach, re-attach not required
        EXPECT_NE(State(), MMP_PEND);
    });
}

// Every cause value in ATTACH REJECT and ROUTING AREA UPDATE REJECT ends in a state of the
// machine: listed causes as their table says, any other as a failed attempt.
TEST(GmmInput, RejectCausesOfEveryValue)
{
    RunGmm([] {
        StartGprsOnly();
        for (unsigned cause = 0; cause < 256; ++cause) {
            SCOPED_TRACE(cause);
            const u8 value = static_cast<u8>(cause);
            const u16 round = static_cast<u16>(2 * cause);
            Reregister(round);
            ASSERT_EQ(State(), MMP_REG);
            ASSERT_TRUE(UpdateSent(round).has_value());
            Dl({0x08, 0x0B, value, 0x00});
            EXPECT_TRUE(State() == MMP_NULL || State() == MMP_REG || State() == MMP_PIP);
            while (auto up = NextGmm(20)) { Sent(*up); }
            // Registered again, the network asks for a new attach and rejects it.
            Reregister(static_cast<u16>(round + 1));
            ASSERT_EQ(State(), MMP_REG);
            Dl({0x08, 0x05, 0x01});
            while (auto up = NextGmm(50)) { Sent(*up); }
            ASSERT_EQ(State(), MMP_PIP);
            Dl({0x08, 0x04, value});
            EXPECT_TRUE(State() == MMP_NULL || State() == MMP_DREG);
        }
    });
}

// Corpus and built messages cut short, with octets changed and lengths running past the end,
// in REG and while an attach or update waits for its answer.
TEST(GmmInput, MangledMessagesNeverStopMm)
{
    RunGmm([] {
        StartGprsOnly();
        std::mt19937 rng(46);
        std::vector<Bytes> bases;
        for (const CorpusRow& row : kAttachRows) { bases.push_back(row.l3); }
        for (const Bytes& b : kOtherRows) { bases.push_back(b); }
        for (const Bytes& b : kRauRows) { bases.push_back(b); }
        bases.push_back({0x08, 0x05, 0x03, 0x25, 0x07});
        for (int round = 0; round < 300; ++round) {
            SCOPED_TRACE(round);
            if (round % 3 == 0) {
                Reregister(static_cast<u16>(round));
                if (round % 2 == 0 && State() == MMP_REG) { (void)UpdateSent(static_cast<u16>(round)); }
            }
            Bytes m = bases[rng() % bases.size()];
            const size_t cut = 2 + rng() % m.size();
            if (cut < m.size()) { m.resize(cut); }
            for (int flips = rng() % 4; flips > 0; --flips) {
                const size_t at = 2 + rng() % (m.size() > 2 ? m.size() - 2 : 1);
                if (at < m.size()) { m[at] = static_cast<u8>(rng() % 3 == 0 ? 0xFF : rng()); }
            }
            Dl(m);
            EXPECT_LT(State(), MMP_STATE_NB);
            while (auto up = NextGmm(20)) { Sent(*up); }
        }
    });
}

}  // namespace
