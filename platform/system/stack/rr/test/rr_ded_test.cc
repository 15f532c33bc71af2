// RR in dedicated mode, in the booted kernel: the connection machine of SIM 0 put in COND on a
// channel, the network's messages arriving from recording doubles of LAPDm and layer 1, and what
// RR sends them and MM, read back field by field (the uplink RR messages by tshark).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

extern "C" {
#include <osmocom/gsm/gsm48_rest_octets.h>
#include <osmocom/gsm/gsm_utils.h>
}

#include "cod_sets.h"
#include "hal_timers.h"
#include "itf_il.h"
#include "itf_lap.h"
#include "pal_imei.h"
#include "rr_cell_fsm.h"
#include "rr_ded.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_heap.h"
#include "rr_rrd.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "sim/time.h"
#include "sxr_mem.h"
#include "sxr_tim.h"
#include "tshark_peer.h"

namespace {

using namespace rr_test;

// Mailbox of the double for CC. Its first octet is the channel mode RR announces, or 255 once the
// connection is released.
constexpr u8 kCcMbx = 6;
constexpr u16 kServingArfcn = 20;
// 0x15 is NCC 2 and BCC 5.
constexpr u8 kServingBsic = 0x15;
constexpr u8 kTestLai[5] = {0x00, 0xF1, 0x10, 0x00, 0x01};   // MCC 001, MNC 01, LAC 1

// Goes to SIM 0 directly and does not depend on pRRCtx, which the tests set again after a Sleep
// before they call RR's functions themselves.
rr_Data_t& Ctx() { return rr_Data[0]; }

// Joins octet strings for the message tables. The left side is taken by value, so the operands
// stay unchanged. A bare brace list cannot be an operand, hence the Bytes{...} in the tables.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// SIM 0's connection machine in COND on a channel of chanType, in a serving cell of the test
// network; its other machines keep recording.
void EnterCond(u8 chanType, u8 mode = 0, u8 mscr = 1)
{
    // The two globals select the SIM whose context and configuration RR works on. They are set
    // ahead of the direct calls below that create the cell and the layer-1 connection.
    pRRCtx = &rr_Data[0];
    psap_StackCfg = &sap_StackCfg[0];
    rr_Data_t& ctx = Ctx();
    sap_StackCfg[0].ChanModeSupport = 0x0F;
    sap_StackCfg[0].A5Support = 0x01;   // A5/2, not A5/3
    ctx.SimPresent = TRUE;
    // Zero means no test card. The test interface commands are ignored in this mode while a SIM is
    // present; the test loop scenario sets 0x80 to have them taken.
    ctx.OperMode = 0;
    ctx.GprsNwkStatus = 0;
    // Wipes sequence counters, link states and ciphering flags of the scenario before. A test that
    // needs its own value in GsmCtx, such as FreshKc, must write it after EnterCond. LeaveCond has
    // to free Sapi3DReq first, or the pointer is lost here.
    ctx.Rrd.GsmCtx = rrg_Ctx_t{};
    // Has to be set after the wipe, because 0 is the mode of a closed loop (loop octet 0x00).
    ctx.Rrd.GsmCtx.TchLoopMode = RRG_NO_TEST_LOOP;
    ctx.MainCell = rri_NewCell(TRUE, kServingArfcn, 60, 255, TRUE);
    // A failing ASSERT leaves EnterCond alone, not the scenario that called it.
    ASSERT_NE(ctx.MainCell, nullptr);
    ctx.MainCell->Bsic = kServingBsic;
    std::memcpy(ctx.MainCell->ReselP->Lai, kTestLai, 5);
    rr_ServPar_t& s = *ctx.MainCell->ServP;
    s.Mscr = mscr;
    s.Rlt = 3;
    s.Dtx = 2;
    // L1ConI is the connection in use. L1ConN, filled by an assignment or handover, stays null
    // until such a command is accepted.
    ctx.Rrd.L1ConI = rrg_NewL1Con();
    ASSERT_NE(ctx.Rrd.L1ConI, nullptr);
    l1_ConnectReq_t& p = ctx.Rrd.L1ConI->Cs.L1Param;
    p.ChanType = chanType;
    p.ChanMode = mode;
    p.Arfcn = kServingArfcn;
    // One fixed carrier in frequency set 0, the set in use until a frequency redefinition switches
    // CurFrq to 1.
    ctx.Rrd.L1ConI->Cs.Frq[0].NbArfcn = 1;
    ctx.Rrd.L1ConI->Cs.Frq[0].MA[0] = kServingArfcn;
    ctx.Rrd.GsmCtx.LapState[LAP_SAPI0_IDX] = RRG_LAP_ESTABLISHED;
    // Agrees with the cell parameters above: 0x23 holds DTX 2 in bits 4 and 5 and radio link
    // timeout 3 in the low four bits. An SI6 counts as a change only against this octet.
    ctx.Rrd.GsmCtx.SacchCellOpts = 0x23;
    rrd_Fsm[0].StateList = rrd_FSM;
    rrd_Fsm[0].StateNb = RRD_STATE_NB;
    // The state is written directly, so the actions of entering COND do not run. Nothing is
    // announced to CC, and a scenario starts with empty mailboxes.
    rrd_Fsm[0].CurState = RRD_STATE_COND;
}

// Everything the scenario left in SIM 0's connection is freed, and the doubles' mailboxes emptied.
void LeaveCond()
{
    // Lets RR finish what is still queued before the objects it works on are freed.
    Sleep(1);
    pRRCtx = &rr_Data[0];
    rr_Data_t& ctx = Ctx();
    rrd_GiveUpL1Con(&ctx.Rrd.L1ConN);
    rrd_GiveUpL1Con(&ctx.Rrd.L1ConI);
    // A short message may still be waiting for its SAPI 3 link when the scenario ends. It is freed
    // here because the next EnterCond overwrites the pointer to it.
    rr_Free(ctx.Rrd.GsmCtx.Sapi3DReq);
    rr_Free(ctx.Ca.ArfcnL);
    // The count goes to 0 with the list, so that nobody walks a freed cell allocation.
    ctx.Ca.Nb = 0;
    if (ctx.MainCell != nullptr) { rri_FreeCell(ctx.MainCell); }
    ctx.MainCell = nullptr;
    (void)rr_StopAllTimer(RR_T3124_TIM, nullptr, RR_TASK_MBX);
    // Each black list position has its own timer id, counted up from RR_BLACK_ARFCN_LIST_EXP.
    // Stopping them keeps an expiry from reaching a later scenario.
    for (u32 pos = 0; pos < RR_BLACK_ITEMS; ++pos) {
        (void)rr_StopAllTimer(RR_BLACK_ARFCN_LIST_EXP + pos, nullptr, RR_TASK_MBX);
    }
    task_bench::Received().clear();
    g_ran.clear();
}

// The mask leaves the state number without the other bits CurState can carry, so the result
// compares with RRD_COND, RRD_WCNN and the like.
u8 State() { return rrd_Fsm[0].CurState & FSM_STATE_MASK; }

// A message LAPDm delivers: acknowledged (LAP_DATA_IND) or unacknowledged on SAPI 0.
void Air(const Bytes& l3, bool ack = true)
{
    // Post only queues the message. The sleep after it gives the RR task time to handle it, so
    // that its answers are in the mailboxes when the test calls Take. The three helpers below work
    // the same way.
    Post(RR_TASK_MBX, ack ? LAP_DATA_IND : LAP_UNIT_DATA_IND, 0, Il({LAP_SAPI0_IDX, LAP_CHAN_SDCCH}, l3, 3));
    Sleep(1);
}

void FromL1(u32 id, const Bytes& body)
{
    // The body is the raw layout of the message structure with the low octet first: 0x34, 0x12,
    // 0x10, 0x00 is the value 0x101234.
    Post(RR_TASK_MBX, id, 0, body);
    Sleep(1);
}

void FromLap(u32 id, const Bytes& body)
{
    Post(RR_TASK_MBX, id, 0, body);
    Sleep(1);
}

void FromMm(const Bytes& l3)
{
    Post(RR_TASK_MBX, RR_DATA_REQ, 0, Il({}, l3, 3));
    Sleep(1);
}

// The layer-3 octets of a message carrying an IlBody_t.
Bytes L3Of(const Got& g)
{
    // Octets 16 and 17 hold the end of the data, low octet first, and octet 18 its start, both
    // counted from octet 20 of the body. With start 3 and end 5 the result is octets 23 and 24.
    // Bounds that do not fit the body give an empty result, and so does a message without layer-3
    // content.
    const u16 end = static_cast<u16>(g.At(16) | g.At(17) << 8);
    const u8 offset = g.At(18);
    if (end < offset || g.body.size() < 20u + end) { return {}; }
    return Bytes(g.body.begin() + 20 + offset, g.body.begin() + 20 + end);
}

std::vector<u32> Ids(const std::vector<Got>& got)
{
    // Keeps the order of arrival, so comparing with a list checks the order and also that nothing
    // else was sent.
    std::vector<u32> out;
    for (const Got& g : got) { out.push_back(g.id); }
    return out;
}

template <typename T>
T BodyAs(const Got& g)
{
    // Copies no more than the body has. Fields past a short body read as zero, so a field expected
    // to be zero does not prove that it was sent. T must be a plain structure that memcpy can
    // fill.
    T t{};
    std::memcpy(&t, g.body.data(), std::min(sizeof t, g.body.size()));
    return t;
}

// What tshark reads in uplink RR messages.
TsharkReading Read(const Bytes& l3, const std::vector<std::string>& fields)
{
    return TsharkFields(Gsmtap::DtapUplink, l3, fields);
}

// The starting time IE of a frame number, from libosmocore's reading of the frame number.
Bytes StartingTime(u32 fn)
{
    // The element keeps T1 modulo 32, so frame numbers repeat every 32 * 1326 = 42432 frames.
    // Frame 1234567 has T1 931 (931 mod 32 = 3), T2 9 and T3 10, which gives the octets 0x19 and
    // 0x49.
    gsm_time t{};
    gsm_fn2gsmtime(&t, fn);
    return {static_cast<u8>((t.t1 & 0x1F) << 3 | t.t3 >> 3), static_cast<u8>((t.t3 & 0x07) << 5 | t.t2)};
}

// ---- Ciphering ----

TEST(RrDedicated, CipheringModeCommandIsAnsweredByWhatTheConfigurationAndTheSimAllow)
{
    struct Case {
        const char* what;
        bool sim;
        // Bit 0 starts ciphering, bits 1 to 3 give the algorithm counted from A5/1, and bit 4 asks
        // for the IMEISV. 0x13 is therefore a start with A5/2 that wants the identity, and 0x05 a
        // start with A5/3.
        u8 setting;   // cipher response and cipher mode setting octet
        std::vector<u32> lap;
        // Left empty where there is no fixed answer to compare: with the IMEISV, which is checked
        // separately below, and without a SIM, where nothing is sent.
        Bytes answer;
        bool l1;
    } cases[] = {
        {"A5/1 started", true, 0x01, {LAP_DATA_REQ}, {0x06, 0x32}, true},
        {"A5/2 started, IMEISV asked", true, 0x13, {LAP_DATA_REQ}, {}, true},
        {"A5/3 with its bit clear", true, 0x05, {LAP_DATA_REQ}, {0x06, 0x12, 111}, false},
        {"no ciphering", true, 0x00, {LAP_DATA_REQ}, {0x06, 0x32}, true},
        {"start without a SIM", false, 0x01, {}, {}, false},
    };
    // A static needs no capture in the lambda below.
    static const Case* all = cases;
    RunRr([] {
        // The pointer has lost the length of the table, so the 5 must follow the number of rows.
        for (const Case& c : std::span(all, 5)) {
            SCOPED_TRACE(c.what);
            EnterCond(RRG_CHAN_SDCCH8);
            Ctx().SimPresent = c.sim ? TRUE : FALSE;
            // Set after EnterCond, which clears GsmCtx. The first octet, 0x11, is what layer 1
            // must be given on a start.
            std::memcpy(Ctx().Rrd.GsmCtx.FreshKc, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
            Air({0x06, 0x35, c.setting});
            const std::vector<Got> lap = Take(RR_LAP_MBX);
            EXPECT_EQ(Ids(lap), c.lap);
            if (!c.answer.empty() && !lap.empty()) { EXPECT_EQ(L3Of(lap[0]), c.answer); }
            const std::vector<Got> l1 = Take(RR_L1_MBX);
            ASSERT_EQ(l1.size(), c.l1 ? 1u : 0u);
            if (c.l1) {
                const auto req = BodyAs<l1_CiphReq_t>(l1[0]);
                EXPECT_EQ(req.Start, c.setting & 1);
                EXPECT_EQ(req.Algo, (c.setting >> 1) & 7);
                // The key goes to layer 1 on a start. With "no ciphering" the request still goes
                // out, but with a zero first octet.
                EXPECT_EQ(req.Kc[0], (c.setting & 1) != 0 ? 0x11 : 0);
                // MM is told of an accepted command whether or not it starts ciphering.
                EXPECT_EQ(Ids(Take(RR_MM_MBX)), std::vector<u32>{RR_CIPH_IND});
            }
            if (c.setting == 0x13) {
                ASSERT_EQ(lap.size(), 1u);
                const Bytes l3 = L3Of(lap[0]);
                // Two header octets, the identity's tag 0x17, its length and nine octets of
                // identity make 13. The nine octets are those of pal_GetImei, unchanged.
                ASSERT_EQ(l3.size(), 13u);
                EXPECT_EQ(l3[2], 0x17);
                EXPECT_EQ(Bytes(l3.begin() + 4, l3.end()), Bytes(pal_GetImei(0), pal_GetImei(0) + 9));
                if (TsharkAvailable()) {
                    const TsharkReading r = Read(l3, {"gsm_a.dtap.msg_rr_type", "gsm_a.imeisv"});
                    EXPECT_EQ(r.at("gsm_a.dtap.msg_rr_type"), "0x32");
                    EXPECT_FALSE(r.at("gsm_a.imeisv").empty());
                }
            }
            // Only an accepted command lets a later assignment or handover start ciphering.
            EXPECT_EQ(Ctx().Rrd.GsmCtx.CipCmdReceived != FALSE, c.l1);
            // A second start on a ciphered connection is a protocol error.
            if (c.l1 && (c.setting & 1) != 0) {
                // Cases that started ciphering get a second start. It must be refused with cause
                // 111 and must not reach layer 1, which would otherwise be told to start again.
                Air({0x06, 0x35, 0x01});
                const std::vector<Got> again = Take(RR_LAP_MBX);
                ASSERT_EQ(again.size(), 1u);
                EXPECT_EQ(L3Of(again[0]), (Bytes{0x06, 0x12, 111}));
                EXPECT_TRUE(Take(RR_L1_MBX).empty());
            }
            LeaveCond();
        }
    });
}

// ---- The SAPI 0 link up: early classmark and GPRS suspension ----

TEST(RrDedicated, TheNewLinkCarriesTheEarlyClassmarkAndSuspendsGprs)
{
    RunRr([] {
        EnterCond(RRG_CHAN_SDCCH8);
        rr_Data_t& ctx = Ctx();
        // Goes back to the moment before the link is up. Both the machine state and the SAPI 0
        // link state must say so for LAP_ESTABLISH_CNF to be taken as the end of the setup.
        rrd_Fsm[0].CurState = RRD_WCNI;
        ctx.Rrd.GsmCtx.LapState[LAP_SAPI0_IDX] = RRG_LAP_ESTABLISHING;
        // Ecsc is the cell's permission for the early classmark. Rac is needed for the suspension
        // request, where it follows the location area.
        ctx.MainCell->ServP->Ecsc = TRUE;
        ctx.MainCell->ServP->Rac = 0x23;
        ctx.MsCm2[0] = 0x33;   // revision 1, ES IND, A5/1, class 4
        ctx.MsCm2[1] = 0x19;
        ctx.MsCm2[2] = 0x80;   // classmark 3 follows
        ctx.MsCm3 = rr_MsCm3_t{2, {0x60, 0x14}};
        // An attached mobile with a TLLI has something to suspend. The TLLI 0xC0001234 shows up
        // high octet first in the request.
        ctx.GprsAttached = TRUE;
        ctx.Mac.Tlli = 0xC0001234;
        ctx.Rrd.RrEstCause = RRD_EST_LOCUP;
        FromLap(LAP_ESTABLISH_CNF, {LAP_SAPI0_IDX});
        EXPECT_EQ(State(), RRD_COND);
        EXPECT_EQ(Ids(Take(RR_MM_MBX)), std::vector<u32>{RR_CONNECT_CNF});
        const std::vector<Got> lap = Take(RR_LAP_MBX);
        // The order matters to the checks below: the classmark goes first, then the suspension
        // request.
        ASSERT_EQ(lap.size(), 2u);
        const Bytes cm = L3Of(lap[0]);
        EXPECT_EQ(cm, (Bytes{0x06, 0x16, 0x03, 0x33, 0x19, 0x80, 0x20, 0x02, 0x60, 0x14}));
        const Bytes susp = L3Of(lap[1]);
        // After the type come the TLLI (4 octets), the location area (5), the routing area code
        // 0x23 and the suspension cause 1.
        EXPECT_EQ(susp, (Bytes{0x06, 0x34, 0xC0, 0x00, 0x12, 0x34, 0x00, 0xF1, 0x10, 0x00, 0x01, 0x23, 0x01}));
        // This is the status the channel release later looks at to tell MM whether GPRS was
        // resumed.
        EXPECT_EQ(ctx.GprsNwkStatus, RRG_GPRS_SUSPENDED);
        // The network's classmark enquiry gets the same message.
        Air({0x06, 0x13});
        const std::vector<Got> again = Take(RR_LAP_MBX);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(L3Of(again[0]), cm);
        if (TsharkAvailable()) {
            const std::vector<TsharkReading> r = TsharkFieldsOfEach(
                {{Gsmtap::DtapUplink, cm}, {Gsmtap::DtapUplink, susp}},
                {"gsm_a.dtap.msg_rr_type", "gsm_a.rr.tlli", "gsm_a.rr.suspension_cause", "gsm_a.lac", "gsm_a.MSC_rev"});
            ASSERT_EQ(r.size(), 2u);
            EXPECT_EQ(r[0].at("gsm_a.dtap.msg_rr_type"), "0x16");
            EXPECT_EQ(r[0].at("gsm_a.MSC_rev"), "1");
            EXPECT_EQ(r[1].at("gsm_a.dtap.msg_rr_type"), "0x34");
            EXPECT_EQ(r[1].at("gsm_a.rr.tlli"), "0xc0001234");
            EXPECT_EQ(r[1].at("gsm_a.rr.suspension_cause"), "1");
            EXPECT_EQ(r[1].at("gsm_a.lac"), "0x0001");
        }
        LeaveCond();
    });
}

// ---- Channel mode modify ----

TEST(RrDedicated, ChannelModeModifyChangesOnlyToModesTheConfigurationHas)
{
    RunRr([] {
        // The connection starts in mode 0x01, which is what a refused change has to report back.
        EnterCond(RRG_CHAN_TCHF, 0x01);
        // Data mode 0x03: acknowledged with the mode in use, layer 1 not asked.
        Air({0x06, 0x10, 0x08, 0x54, 0x14, 0x03});
        std::vector<Got> lap = Take(RR_LAP_MBX);
        ASSERT_EQ(lap.size(), 1u);
        // A refusal is not an error message: the acknowledge repeats the channel description, and
        // its last octet, 0x01 in place of the 0x03 asked for, tells the network that nothing
        // changed.
        EXPECT_EQ(L3Of(lap[0]), (Bytes{0x06, 0x17, 0x08, 0x54, 0x14, 0x01}));
        EXPECT_TRUE(Take(RR_L1_MBX).empty());
        if (TsharkAvailable()) {
            const TsharkReading r = Read(L3Of(lap[0]), {"gsm_a.dtap.msg_rr_type", "gsm_a.rr.channel_mode"});
            EXPECT_EQ(r.at("gsm_a.dtap.msg_rr_type"), "0x17");
            EXPECT_EQ(r.at("gsm_a.rr.channel_mode"), "1");
        }
        // Speech version 2: to layer 1, CC and the stack interface, then acknowledged.
        Air({0x06, 0x10, 0x08, 0x54, 0x14, 0x21});
        std::vector<Got> l1 = Take(RR_L1_MBX);
        ASSERT_EQ(l1.size(), 1u);
        EXPECT_EQ(l1[0].id, L1_CHAN_MODE_MODIFY_REQ);
        EXPECT_EQ(l1[0].At(0), 0x21);
        // The at(0) calls throw when nothing was sent, so they also check that CC and the stack
        // interface were told.
        EXPECT_EQ(Take(kCcMbx).at(0).At(0), 0x21);
        EXPECT_EQ(Take(RR_API_MBX).at(0).At(0), 4);
        lap = Take(RR_LAP_MBX);
        ASSERT_EQ(lap.size(), 1u);
        EXPECT_EQ(L3Of(lap[0]).back(), 0x21);
        // AMR without a MultiRate configuration on a connection that has none: not answered.
        Air({0x06, 0x10, 0x08, 0x54, 0x14, 0x41});
        EXPECT_TRUE(Take(RR_L1_MBX).empty());
        EXPECT_TRUE(Take(RR_LAP_MBX).empty());
        // With one: taken.
        Air({0x06, 0x10, 0x08, 0x54, 0x14, 0x41, 0x03, 0x02, 0x20, 0x01});
        l1 = Take(RR_L1_MBX);
        ASSERT_EQ(l1.size(), 1u);
        const auto req = BodyAs<l1_ChanModeModifyReq_t>(l1[0]);
        EXPECT_EQ(req.ChanMode, 0x41);
        // The element 0x03, length 2, carries 0x20 and the codec set 0x01. A set of one codec
        // needs no thresholds.
        EXPECT_TRUE(req.AMRCfg.AMRCfgValid);
        EXPECT_EQ(req.AMRCfg.ACS, 0x01);
        LeaveCond();
    });
}

// ---- Assignment: what the command's lists and modes allow ----

// ASSIGNMENT COMMAND to channel type chType (TCH/F) on ARFCN 30, or hopping with MAIO 1 and HSN
// 5, with the IEs given.
Bytes AssCmd(const Bytes& ies, u8 chType = 0x01, bool hopping = false)
{
    // Builds the header, the three octets of the channel description, the power command and then
    // the optional elements, the order in which the message is read.
    Bytes m{0x06, 0x2E};
    if (hopping) {
        // The first octet is the channel type above three bits of timeslot, here 0: type 8 gives
        // 0x40. 0x45 is the low two bits of MAIO (01) followed by the six bits of HSN (000101).
        m.insert(m.end(), {static_cast<u8>(chType << 3 | 0), 0x10, 0x45});   // H 1, MAIO 1, HSN 5
    } else {
        m.insert(m.end(), {static_cast<u8>(chType << 3 | 0), 0x00, 30});
    }
    m.push_back(0x05);   // power command
    m.insert(m.end(), ies.begin(), ies.end());
    return m;
}

// Builds a MultiRate element with one threshold and hysteresis pair between neighbouring codecs.
// The pair 20 and 2 with codec set 0x05 gives 03 04 20 05 14 20.
Bytes MultiRate(u8 acs, std::initializer_list<std::pair<u8, u8>> pairs)
{
    Bytes v{0x20, acs};   // version 1, noise suppression on, no initial codec mode
    u32 bits = 0, nb = 0;
    std::vector<u8> out(v);
    u64 acc = 0;
    for (const auto& [thr, hyst] : pairs) {
        // Six bits of threshold and four of hysteresis make 10 bits a pair, the first pair ending
        // highest. 20 and 2 give 20 * 16 + 2 = 322, or 0x142. The 64 bits have room for six pairs.
        acc = acc << 10 | (u64{thr} << 4) | hyst;
        nb += 10;
    }
    // Two spare bits, then the pairs, padded to octets.
    bits = 2 + nb;
    // Rounds up to whole octets, and the shift below moves the padding to the low end. For one
    // pair, 12 bits need 2 octets and a shift of 4, which turns 0x142 into 0x1420.
    const u32 octets = (bits + 7) / 8;
    acc <<= octets * 8 - bits;
    // Writes the high octet first, as the bits go over the air.
    for (u32 i = 0; i < octets; ++i) { out.push_back(static_cast<u8>(acc >> (8 * (octets - 1 - i)))); }
    Bytes ie{0x03, static_cast<u8>(out.size())};
    ie.insert(ie.end(), out.begin(), out.end());
    return ie;
}

TEST(RrDedicated, AssignmentCommandsThatCannotBeUsedKeepTheOldChannelAndAnswerTheirCause)
{
    struct Case {
        const char* what;
        u8 chanType;   // of the connection in use
        Bytes cmd;
        u8 cause;      // 0: the assignment goes ahead
    };
    Bytes fullMap = {0x62};   // cell channel description, bit map 0 with all 124 carriers
    // The upper half of the first octet is the format and stays zero for bit map 0. That leaves 4
    // + 15 * 8 = 124 carrier bits.
    for (int i = 0; i < 16; ++i) { fullMap.push_back(i == 0 ? 0x0F : 0xFF); }
    // In the cell allocation, 0x06 in the last octet names carriers 2 and 3. The allocation 0x03
    // takes both, while 0x07 asks for a third that is not there and gets cause 95. 0x03, 0x84 is
    // ARFCN 900, which lies in no band. Codec set 0x81 contains 12.2, which a half rate channel
    // cannot carry, and 0x1F has five codecs.
    static const std::vector<Case> cases = {
        {"AMR, codecs 0x05, threshold 20 hysteresis 2", RRG_CHAN_TCHF, AssCmd(Bytes{0x63, 0x41} + MultiRate(0x05, {{20, 2}})), 0},
        {"AMR, thresholds 20 then 10", RRG_CHAN_TCHF, AssCmd(Bytes{0x63, 0x41} + MultiRate(0x07, {{20, 2}, {10, 2}})), 2},
        {"AMR 12.2 on TCH/H", RRG_CHAN_TCHH, AssCmd(Bytes{0x63, 0x41} + MultiRate(0x81, {{20, 2}}), 0x02), 2},
        {"AMR, five codecs", RRG_CHAN_TCHF, AssCmd(Bytes{0x63, 0x41} + MultiRate(0x1F, {{1, 1}})), 2},
        // Type 0 of Channel Description 2 is a multislot channel, which needs its configuration IE.
        {"channel type 0", RRG_CHAN_SDCCH8, AssCmd({}, 0x00), 100},
        {"channel type 16", RRG_CHAN_SDCCH8, AssCmd({}, 0x10), 2},
        {"unknown channel mode", RRG_CHAN_TCHF, AssCmd({0x63, 0x07}), 9},
        {"carrier of no band", RRG_CHAN_SDCCH8, Bytes{0x06, 0x2E, 0x40, 0x03, 0x84, 0x05}, 10},
        {"mobile allocation without cell allocation", RRG_CHAN_SDCCH8, AssCmd({0x72, 0x01, 0x03}, 0x08, true), 101},
        {"cell allocation past 64 carriers", RRG_CHAN_SDCCH8, AssCmd(fullMap + Bytes{0x72, 0x01, 0x03}, 0x08, true), 95},
        {"mobile allocation beyond the cell allocation", RRG_CHAN_SDCCH8,
         AssCmd(Bytes{0x62, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x06} + Bytes{0x72, 0x01, 0x07}, 0x08, true), 95},
        {"ciphering started before a CIPHERING MODE COMMAND", RRG_CHAN_SDCCH8, AssCmd({0x91}), 111},
        {"hopping over the cell allocation it brings", RRG_CHAN_SDCCH8,
         AssCmd(Bytes{0x62, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x06} + Bytes{0x72, 0x01, 0x03}, 0x08, true), 0},
    };
    RunRr([] {
        // The refusals are gathered for one tshark run after the loop. Both vectors grow together,
        // so entry i of one belongs to entry i of the other; cases that go ahead add to neither.
        std::vector<TsharkPacket> answers;
        std::vector<u8> wanted;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EnterCond(c.chanType);
            Air(c.cmd);
            const std::vector<Got> lap = Take(RR_LAP_MBX);
            const std::vector<Got> l1 = Take(RR_L1_MBX);
            if (c.cause == 0) {
                // An accepted command suspends the link and asks layer 1 for the new channel. The
                // old connection stays in L1ConI meanwhile, to return to if the new channel fails.
                EXPECT_EQ(Ids(lap), std::vector<u32>{LAP_SUSPEND_REQ});
                ASSERT_EQ(Ids(l1), std::vector<u32>{L1_CONNECT_REQ});
                const auto req = BodyAs<l1_ConnectReq_t>(l1[0]);
                EXPECT_EQ(req.HoType, RRG_HO_ASSIGN);
                // The command carries no timing advance, and layer 1 is then given 0xFF.
                EXPECT_EQ(req.TA, 0xFF);
                EXPECT_EQ(State(), RRD_WCNN);
                // The accepted SDCCH case hops over carriers 2 and 3, the accepted AMR case has
                // the single ARFCN 30.
                EXPECT_EQ(Ctx().Rrd.L1ConN->Cs.Frq[0].NbArfcn, Ctx().Rrd.L1ConN->Cs.L1Param.ChanType == RRG_CHAN_SDCCH8 ? 2 : 1);
            } else {
                EXPECT_TRUE(l1.empty());
                ASSERT_EQ(lap.size(), 1u);
                EXPECT_EQ(lap[0].id, LAP_DATA_REQ);
                // Cause 100, a conditional element that is absent, is answered with RR STATUS. The
                // other causes in the table come as ASSIGNMENT FAILURE.
                const u8 type = c.cause == 100 ? 0x12 : 0x2F;   // RR STATUS or ASSIGNMENT FAILURE
                EXPECT_EQ(L3Of(lap[0]), (Bytes{0x06, type, c.cause}));
                EXPECT_EQ(State(), RRD_COND);
                // A refused command must leave no new connection behind, because the old channel
                // goes on as if nothing had arrived.
                EXPECT_EQ(Ctx().Rrd.L1ConN, nullptr);
                answers.push_back({Gsmtap::DtapUplink, L3Of(lap[0])});
                wanted.push_back(c.cause);
            }
            LeaveCond();
        }
        if (!TsharkAvailable()) { return; }
        const std::vector<TsharkReading> read = TsharkFieldsOfEach(answers, {"gsm_a.dtap.msg_rr_type", "gsm_a.rr.RRcause"});
        // Checked before the loop, which indexes wanted by the position in read.
        ASSERT_EQ(read.size(), wanted.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].at("gsm_a.dtap.msg_rr_type"), wanted[i] == 100 ? "0x12" : "0x2f");
            EXPECT_EQ(read[i].at("gsm_a.rr.RRcause"), std::to_string(wanted[i]));
        }
    });
}

TEST(RrDedicated, AnAssignmentResumesTheLinkOnTheNewChannelAndEntersCondThere)
{
    RunRr([] {
        EnterCond(RRG_CHAN_SDCCH8);
        rr_Insert2BlackArfcnlist(kServingArfcn, kServingBsic, kTestLai);
        Air(AssCmd({0x63, 0x01}));
        // Empties what the command itself caused, so that the takes below see the effect of the
        // confirmation alone.
        Take(RR_L1_MBX);
        Take(RR_LAP_MBX);
        FromL1(L1_CONNECT_CNF, {0, 0, 0, 0, 0, 0, 0, 0});
        std::vector<Got> lap = Take(RR_LAP_MBX);
        // ASSIGNMENT COMPLETE is not sent as separate data: it travels inside the resume request,
        // so it is the first message on the new link.
        ASSERT_EQ(Ids(lap), std::vector<u32>{LAP_RESUME_REQ});
        // The new channel is a TCH/F, so signalling moves from the SDCCH to its FACCH.
        EXPECT_EQ(lap[0].At(1), LAP_CHAN_FACCH_FR);
        EXPECT_EQ(L3Of(lap[0]), (Bytes{0x06, 0x29, 0x00}));
        if (TsharkAvailable()) {
            const TsharkReading r = Read(L3Of(lap[0]), {"gsm_a.dtap.msg_rr_type", "gsm_a.rr.RRcause"});
            EXPECT_EQ(r.at("gsm_a.dtap.msg_rr_type"), "0x29");
            EXPECT_EQ(r.at("gsm_a.rr.RRcause"), "0");
        }
        FromLap(LAP_RESUME_CNF, {0});
        // The confirmation of the link completes the change: L1ConN becomes L1ConI, and L1ConN is
        // null again for the next command.
        EXPECT_EQ(State(), RRD_COND);
        EXPECT_EQ(Ctx().Rrd.L1ConI->Cs.L1Param.ChanType, RRG_CHAN_TCHF);
        EXPECT_EQ(Ctx().Rrd.L1ConN, nullptr);
        EXPECT_EQ(Take(kCcMbx).at(0).At(0), 0x01);   // the speech channel announced on entering COND
        LeaveCond();
    });
}

// ---- Handover ----

TEST(RrDedicated, NonSynchronisedHandoverToAnSdcchWithoutPhysicalInformationReturnsToTheOldChannel)
{
    RunRr([] {
        EnterCond(RRG_CHAN_TCHF);
        // Target ARFCN 40 BSIC 0x1C (NCC 3, BCC 4), SDCCH/8, synchronisation indication 0.
        Air({0x06, 0x2B, 0x1C, 40, 0x40, 0x00, 40, 0x21, 0x05, 0xD0});
        EXPECT_EQ(Ids(Take(RR_LAP_MBX)), std::vector<u32>{LAP_SUSPEND_REQ});
        std::vector<Got> l1 = Take(RR_L1_MBX);
        ASSERT_EQ(Ids(l1), std::vector<u32>{L1_CONNECT_REQ});
        auto req = BodyAs<l1_ConnectReq_t>(l1[0]);
        EXPECT_EQ(req.HoType, RRG_HO_NON_SYNC);
        EXPECT_EQ(req.ChanType, RRG_CHAN_SDCCH8);
        EXPECT_EQ(req.Arfcn, 40);
        EXPECT_EQ(req.Bsic, 0x1C);
        EXPECT_EQ(req.HORef, 0x21);
        // Taken before the confirmation, because T3124 starts when layer 1 confirms the target
        // channel. The time measured is then never shorter than the timer has run.
        const u32 start = hal_TimGetUpTime();
        FromL1(L1_CONNECT_CNF, {0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_TRUE(Take(RR_LAP_MBX).empty());   // nothing resumed before PHYSICAL INFORMATION
        // 11059 ticks are 675 ms.
        Sleep(673);
        // FromL1 slept 1 ms itself, so about 674 ms have passed here, just short of the 675 ms.
        // The 2 ms that follow go past the expiry.
        EXPECT_LT(hal_TimGetUpTime() - start, RRG_T3124_SDCCH);
        EXPECT_TRUE(Take(RR_L1_MBX).empty());
        Sleep(2);
        EXPECT_GE(hal_TimGetUpTime() - start, RRG_T3124_SDCCH);
        const std::vector<Got> l1back = Take(RR_L1_MBX);
        ASSERT_EQ(Ids(l1back), std::vector<u32>{L1_CONNECT_REQ});
        const Got& back = l1back[0];
        req = BodyAs<l1_ConnectReq_t>(back);
        // The way back is also a connect request, for the old TCH/F in L1ConI. The machine
        // therefore waits in WCNI and not in WCNN.
        EXPECT_EQ(req.HoType, RRG_HO_OLD_CHAN);
        EXPECT_EQ(req.ChanType, RRG_CHAN_TCHF);
        EXPECT_EQ(req.TA, 0xFF);
        EXPECT_EQ(State(), RRD_WCNI);
        FromL1(L1_CONNECT_CNF, {0, 0, 0, 0, 0, 0, 0, 0});
        std::vector<Got> lap = Take(RR_LAP_MBX);
        // HANDOVER FAILURE rides in the reconnect request, like ASSIGNMENT COMPLETE in the resume
        // request, and so goes first on the old channel.
        ASSERT_EQ(Ids(lap), std::vector<u32>{LAP_RECONNECT_REQ});
        EXPECT_EQ(L3Of(lap[0]), (Bytes{0x06, 0x28, 111}));
        if (TsharkAvailable()) {
            const TsharkReading r = Read(L3Of(lap[0]), {"gsm_a.dtap.msg_rr_type", "gsm_a.rr.RRcause"});
            EXPECT_EQ(r.at("gsm_a.dtap.msg_rr_type"), "0x28");
            EXPECT_EQ(r.at("gsm_a.rr.RRcause"), "111");
        }
        // MM's mailbox was not read before in this scenario, so this also shows that the failed
        // handover was not reported to MM as a release.
        EXPECT_EQ(Ids(Take(RR_MM_MBX)), std::vector<u32>{RR_CMK_IND});
        FromLap(LAP_RECONNECT_CNF, {0});
        EXPECT_EQ(State(), RRD_COND);
        EXPECT_EQ(Ctx().Rrd.L1ConN, nullptr);
        LeaveCond();
    });
}

TEST(RrDedicated, PhysicalInformationCompletesANonSynchronisedHandover)
{
    RunRr([] {
        EnterCond(RRG_CHAN_SDCCH8);
        // To a TCH/F, asking for the observed time difference (ROT).
        Air({0x06, 0x2B, 0x1C, 40, 0x08, 0x00, 40, 0x21, 0x05, 0xD4, 0x63, 0x01});
        // These are drained so that the physical information is seen to cause the messages checked
        // below.
        Take(RR_LAP_MBX);
        Take(RR_L1_MBX);
        FromL1(L1_CONNECT_CNF, {0x34, 0x12, 0x10, 0x00, 0, 0, 0, 0});   // Otd 0x101234
        Sleep(200);   // T3124 of a TCH: 320 ms
        Air({0x06, 0x2D, 0x07}, false);
        const std::vector<Got> l1 = Take(RR_L1_MBX);
        ASSERT_EQ(Ids(l1), std::vector<u32>{L1_PHY_INFO_REQ});
        // The timing advance 7 from PHYSICAL INFORMATION is passed on to layer 1.
        EXPECT_EQ(l1[0].At(0), 7);
        std::vector<Got> lap = Take(RR_LAP_MBX);
        ASSERT_EQ(Ids(lap), std::vector<u32>{LAP_RESUME_REQ});
        const Bytes l3 = L3Of(lap[0]);
        // After cause 0 comes the time difference, tag 0x77 and length 3. The 21-bit value sits at
        // the top of the three octets, so 0x101234 shifted left by 3 gives 0x8091A0.
        EXPECT_EQ(l3, (Bytes{0x06, 0x2C, 0x00, 0x77, 0x03, 0x80, 0x91, 0xA0}));
        if (TsharkAvailable()) {
            const TsharkReading r = Read(l3, {"gsm_a.dtap.msg_rr_type", "gsm_a.rr.mobile_time_difference"});
            EXPECT_EQ(r.at("gsm_a.dtap.msg_rr_type"), "0x2c");
            EXPECT_EQ(r.at("gsm_a.rr.mobile_time_difference"), std::to_string(0x101234));
        }
        // With the 200 ms before, this goes well past the 320 ms of T3124. A timer still running
        // would have asked layer 1 for the old channel.
        Sleep(500);
        EXPECT_TRUE(Take(RR_L1_MBX).empty());   // T3124 stopped
        FromLap(LAP_RESUME_CNF, {0});
        EXPECT_EQ(State(), RRD_COND);
        LeaveCond();
    });
}

// ---- Upper-layer data ----

TEST(RrDedicated, AShortMessageWaitsForTheSapi3LinkOnTheSacchOfATchF)
{
    RunRr([] {
        EnterCond(RRG_CHAN_TCHF);
        // The low half of the first octet is the protocol: 9 is short messages, which use SAPI 3
        // and not the SAPI 0 link that EnterCond marks as established.
        FromMm({0x09, 0x01, 0x02, 0xAA, 0xBB});
        std::vector<Got> lap = Take(RR_LAP_MBX);
        ASSERT_EQ(Ids(lap), std::vector<u32>{LAP_ESTABLISH_REQ});
        EXPECT_EQ(lap[0].At(0), LAP_SAPI3_IDX);
        // On a traffic channel SAPI 3 runs on the SACCH. The request carries no layer-3 octets, as
        // the message is held back until the link is confirmed.
        EXPECT_EQ(lap[0].At(1), LAP_CHAN_SACCH);
        EXPECT_TRUE(L3Of(lap[0]).empty());
        // A newer one replaces the waiting one while the link is being set up.
        FromMm({0x09, 0x01, 0x02, 0xCC, 0xDD});
        // One message is held at a time. The second takes its place without a second establish
        // request, and 0xAA, 0xBB is never sent.
        EXPECT_TRUE(Take(RR_LAP_MBX).empty());
        FromLap(LAP_ESTABLISH_CNF, {LAP_SAPI3_IDX});
        lap = Take(RR_LAP_MBX);
        ASSERT_EQ(Ids(lap), std::vector<u32>{LAP_DATA_REQ});
        EXPECT_EQ(lap[0].At(0), LAP_SAPI3_IDX);
        EXPECT_EQ(L3Of(lap[0]), (Bytes{0x09, 0x01, 0x02, 0xCC, 0xDD}));
        // Established: the next goes at once, and other protocols stay on SAPI 0.
        FromMm({0x09, 0x04});
        FromMm({0x03, 0x05});
        lap = Take(RR_LAP_MBX);
        ASSERT_EQ(lap.size(), 2u);
        EXPECT_EQ(lap[0].At(0), LAP_SAPI3_IDX);
        EXPECT_EQ(lap[1].At(0), LAP_SAPI0_IDX);
        LeaveCond();
    });
}

TEST(RrDedicated, SendSequenceNumbersCountModulo4ForARelease99MscElseModulo2)
{
    for (u8 mscr : {u8{1}, u8{0}}) {
        // The static is assigned on its own line because an initialiser would run in the first
        // pass only. The lambda can then read it without a capture.
        static u8 s_mscr;
        s_mscr = mscr;
        RunRr([] {
            EnterCond(RRG_CHAN_SDCCH8, 0, s_mscr);
            // In order MM, CC, supplementary services, RR, SMS and twice MM. The SMS makes RR ask
            // for the SAPI 3 link and is no LAP_DATA_REQ, so six numbers come back for seven
            // messages.
            const Bytes pds = {0x05, 0x03, 0x0B, 0x06, 0x09, 0x05, 0x05};
            for (u8 pd : pds) { FromMm({pd, 0x24}); }
            std::vector<u8> nsd;
            for (const Got& g : Take(RR_LAP_MBX)) {
                // N(SD) is the top two bits of the message type. 0x24 has them clear, so what is
                // read here was put in by RR.
                if (g.id == LAP_DATA_REQ) { nsd.push_back(L3Of(g).at(1) >> 6); }
            }
            // RR and SMS messages carry no N(SD) and do not count.
            const std::vector<u8> want = s_mscr != 0 ? std::vector<u8>{0, 1, 2, 0, 3, 0} : std::vector<u8>{0, 1, 0, 0, 1, 0};
            EXPECT_EQ(nsd, want) << "MSCR " << int{s_mscr};
            LeaveCond();
        });
    }
}

// ---- Frequency redefinition ----

TEST(RrDedicated, FrequencyRedefinitionTakesEffectAtItsStartingTime)
{
    RunRr([] {
        EnterCond(RRG_CHAN_SDCCH8);
        // The mobile allocation picks carriers by their position in this list, so it must exist
        // before the message arrives. LeaveCond frees it.
        Ctx().Ca.ArfcnL = rr_Alloc<u16>(RR_MAX_FRQ * sizeof(u16));
        const u16 ca[] = {10, 20, 30, 40};
        std::copy(std::begin(ca), std::end(ca), Ctx().Ca.ArfcnL);
        Ctx().Ca.Nb = 4;
        const u32 fn = 1234567;
        Bytes m{0x06, 0x14, 0x40, 0x10, 0x45, 0x01, 0x0A};   // hopping, MAIO 1 HSN 5, MA 1010: 20 and 40
        const Bytes st = StartingTime(fn);
        m.insert(m.end(), st.begin(), st.end());
        Air(m);
        std::vector<Got> l1 = Take(RR_L1_MBX);
        ASSERT_EQ(Ids(l1), std::vector<u32>{L1_FREQ_REDEF_REQ});
        const auto req = BodyAs<l1_FreqRedefReq_t>(l1[0]);
        // The starting time reaches layer 1 modulo 42432: 1234567 - 29 * 42432 = 4039.
        EXPECT_EQ(req.ST, fn % 42432);
        EXPECT_EQ(req.FreqParam.NbArfcn, 2);
        EXPECT_EQ(req.FreqParam.MA[0], 20);
        EXPECT_EQ(req.FreqParam.MA[1], 40);
        EXPECT_EQ(req.FreqParam.Maio, 1);
        EXPECT_EQ(req.FreqParam.Hsn, 5);
        // The new frequencies are kept beside the old ones. CurFrq moves to 1 when layer 1
        // confirms, so until the starting time the connection still describes the channel as it
        // is.
        EXPECT_EQ(Ctx().Rrd.L1ConI->Cs.CurFrq, 0);
        FromL1(L1_FREQ_REDEF_CNF, {0});
        EXPECT_EQ(Ctx().Rrd.L1ConI->Cs.CurFrq, 1);
        // An allocation the cell allocation cannot give: RR STATUS, layer 1 not asked.
        Air({0x06, 0x14, 0x40, 0x10, 0x45, 0x01, 0x30, st[0], st[1]});
        // 0x30 sets bits 4 and 5, the fifth and sixth carriers, but the cell allocation has four.
        EXPECT_TRUE(Take(RR_L1_MBX).empty());
        const std::vector<Got> lap = Take(RR_LAP_MBX);
        ASSERT_EQ(lap.size(), 1u);
        EXPECT_EQ(L3Of(lap[0]), (Bytes{0x06, 0x12, 95}));
        LeaveCond();
    });
}

// ---- Release ----

TEST(RrDedicated, ChannelReleaseTellsMmWhetherTheNetworkResumedGprs)
{
    struct Case {
        const char* what;
        u8 gprs;       // GprsNwkStatus before
        Bytes rel;
        // 0 when GPRS was not suspended, whatever the message says, 1 when it stays suspended, 2
        // when the network resumed it. The low bit of the 0xC0 element carries the network's
        // answer, and leaving the element out counts as not resumed.
        u8 resume;     // GprsResume of RR_RELEASE_IND
    };
    static const Case cases[] = {
        {"suspended, resumed", RRG_GPRS_SUSPENDED, {0x06, 0x0D, 0x00, 0xC1}, 2},
        {"suspended, not resumed", RRG_GPRS_SUSPENDED, {0x06, 0x0D, 0x00, 0xC0}, 1},
        {"suspended, no resumption IE", RRG_GPRS_SUSPENDED, {0x06, 0x0D, 0x00}, 1},
        {"not suspended", 0, {0x06, 0x0D, 0x00, 0xC1}, 0},
    };
    RunRr([] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EnterCond(RRG_CHAN_SDCCH8);
            // Written after EnterCond, which resets the status to 0.
            Ctx().GprsNwkStatus = c.gprs;
            Air(c.rel);
            EXPECT_EQ(Ids(Take(RR_LAP_MBX)), std::vector<u32>{LAP_NORMAL_RELEASE_REQ});
            // The command alone does not end the connection. RR asks LAPDm to release and waits in
            // WRLS until the link reports its end, and then the state becomes VOID.
            EXPECT_EQ(State(), RRD_WRLS);
            FromLap(LAP_RELEASE_IND, {LAP_SAPI0_IDX, 0});
            EXPECT_EQ(State(), RRD_VOID);
            EXPECT_EQ(Ids(Take(RR_L1_MBX)), std::vector<u32>{L1_RELEASE_REQ});
            const std::vector<Got> mm = Take(RR_MM_MBX);
            ASSERT_EQ(Ids(mm), std::vector<u32>{RR_RELEASE_IND});
            EXPECT_EQ(mm[0].At(0), 0);
            EXPECT_EQ(mm[0].At(1), c.resume);
            EXPECT_EQ(Take(kCcMbx).at(0).At(0), 255);
            LeaveCond();
        }
    });
}

// A message MM gives after the network's CHANNEL RELEASE (an IMSI detach at a switch-off, a CM
// service request on the connection MM still takes as up) cannot go out: the release tells MM,
// and only the release whose link dropped one says so.
TEST(RrDedicated, AMessageGivenDuringTheReleaseIsReportedNotSent)
{
    // Static, so that the lambda can use it without a capture.
    static const Bytes kImsiDetach{0x05, 0x01, 0x50, 0x05, 0xF4, 0x09, 0xD8, 0xE1, 0x93};
    RunRr([] {
        // The run with nothing given comes second on purpose: a flag left over from the first
        // release would show up in it.
        for (const bool given : {true, false}) {
            SCOPED_TRACE(given ? "a message given during the release" : "nothing given");
            EnterCond(RRG_CHAN_SDCCH8);
            Air({0x06, 0x0D, 0x00});
            EXPECT_EQ(Ids(Take(RR_LAP_MBX)), std::vector<u32>{LAP_NORMAL_RELEASE_REQ});
            ASSERT_EQ(State(), RRD_WRLS);
            if (given) {
                FromMm(kImsiDetach);
                EXPECT_TRUE(Take(RR_LAP_MBX).empty()) << "nothing goes to a link being released";
            }
            FromLap(LAP_RELEASE_IND, {LAP_SAPI0_IDX, 0});
            const std::vector<Got> mm = Take(RR_MM_MBX);
            ASSERT_EQ(Ids(mm), std::vector<u32>{RR_RELEASE_IND});
            // The size is checked first, since octet 2 is read from the body next.
            ASSERT_EQ(mm[0].body.size(), sizeof(rr_ReleaseInd_t));
            EXPECT_EQ(mm[0].At(2), given ? 1 : 0);
            (void)Take(RR_L1_MBX);
            (void)Take(kCcMbx);
            LeaveCond();
        }
    });
}

TEST(RrDedicated, RadioLinkFailureEndsTheConnectionAndALayerOneErrorOnAPacketOneReleasesItAbnormally)
{
    RunRr([] {
        EnterCond(RRG_CHAN_SDCCH8);
        // The first two octets are ARFCN 20, the serving cell, low octet first. The third differs
        // between the two errors of this test, 1 here and 3 below.
        FromL1(L1_ERROR_IND, {0x14, 0x00, 1, 0});
        EXPECT_EQ(State(), RRD_VOID);
        std::vector<Got> mm = Take(RR_MM_MBX);
        ASSERT_EQ(Ids(mm), std::vector<u32>{RR_RELEASE_IND});
        EXPECT_EQ(mm[0].At(0), 4);
        EXPECT_EQ(Ids(Take(RR_L1_MBX)), std::vector<u32>{L1_RELEASE_REQ});
        LeaveCond();

        EnterCond(RRG_CHAN_SDCCH8);
        // Marks the same kind of connection as a packet one. The error must then go to RLU and
        // release the TBF in layer 1, with MM hearing nothing.
        Ctx().Rrd.L1ConI->CxType = RRD_CX_PS;
        FromL1(L1_ERROR_IND, {0x14, 0x00, 3, 0});
        EXPECT_EQ(State(), RRD_VOID);
        const std::vector<Got> l1 = Take(RR_L1_MBX);
        ASSERT_EQ(Ids(l1), std::vector<u32>{L1_TBF_REL_REQ});
        EXPECT_EQ(l1[0].At(0), 3);
        EXPECT_EQ(Ids(Take(RR_RLU_MBX)), std::vector<u32>{RRP_ULREL_IND});
        EXPECT_TRUE(Take(RR_MM_MBX).empty());
        EXPECT_EQ(Ctx().Rrd.L1ConI, nullptr);
        LeaveCond();
    });
}

// ---- SI6 ----

Bytes Si6(u8 opts, bool pcs)
{
    // Header, cell identity 1, location area, cell options, NCC permitted and seven rest octets.
    // The options octet and the band indicator are what the tests vary.
    Bytes m{0x06, 0x1E, 0x00, 0x01};
    m.insert(m.end(), kTestLai, kTestLai + 5);
    m.push_back(opts);
    m.push_back(0xFF);
    osmo_gsm48_si6_ro_info ro{};
    ro.band_indicator_1900 = pcs;
    // The encoder gets more room than the seven octets used. The buffer is filled with the padding
    // octet 0x2B first, so places it does not write still read as padding.
    u8 rest[20];
    std::memset(rest, 0x2B, sizeof rest);
    const int n = osmo_gsm48_rest_octets_si6_encode(rest, &ro);
    EXPECT_GT(n, 0);
    m.insert(m.end(), rest, rest + 7);
    return m;
}

TEST(RrDedicated, Si6UpdatesLayerOneOnlyWhenTheCellOptionsChangeAndSwitchesTheHighBandInTheTestNetwork)
{
    RunRr([] {
        EnterCond(RRG_CHAN_TCHF);
        // 0x6C is P-GSM, E-GSM, 850 and DCS. The switch to 1900 swaps bit 0x40 for 0x80 and gives
        // 0xAC.
        Ctx().BandList = 0x6C;
        Air(Si6(0x25, false), false);
        std::vector<Got> l1 = Take(RR_L1_MBX);
        // 0x25 differs from the 0x23 of EnterCond in the timeout field: 5 in place of 3.
        ASSERT_EQ(Ids(l1), std::vector<u32>{L1_CELLOPTUPDT_REQ});
        const auto opt = BodyAs<l1_CellOptUpdtReq_t>(l1[0]);
        EXPECT_EQ(opt.Rlt, (5 + 1) * 4);
        EXPECT_EQ(opt.Dtx, 2);   // DTX field 2 on TCH/F: shall not use
        Air(Si6(0x25, false), false);
        // The same options a second time must not bother layer 1, as SI6 is repeated throughout a
        // connection.
        EXPECT_TRUE(Take(RR_L1_MBX).empty());
        Air(Si6(0x25, true), false);
        l1 = Take(RR_L1_MBX);
        // The options octet is still 0x25, so the band change comes alone, without an option
        // update.
        ASSERT_EQ(Ids(l1), std::vector<u32>{L1_HIGBAND_CHANGE_REQ});
        EXPECT_EQ(l1[0].At(0), 0xAC);
        EXPECT_EQ(Ctx().BandList, 0xAC);
        Air(Si6(0x95, true), false);   // the DTX field's high bit
        l1 = Take(RR_L1_MBX);
        // The timeout field of 0x95 is still 5, so the DTX bits alone bring about this update.
        ASSERT_EQ(Ids(l1), std::vector<u32>{L1_CELLOPTUPDT_REQ});
        EXPECT_EQ(BodyAs<l1_CellOptUpdtReq_t>(l1[0]).Dtx, 1);   // DTX field 6 on TCH/F
        Air({0x06, 0x1E, 0x00}, false);   // cut short: dropped
        EXPECT_TRUE(Take(RR_L1_MBX).empty());
        LeaveCond();
    });
}

// ---- Messages the state cannot take ----

// The RR STATUS causes RR sent LAPDm since the last take.
std::vector<u8> StatusCauses()
{
    // Takes everything out of the LAPDm mailbox but keeps the causes of three-octet RR STATUS
    // messages. Other messages in it are dropped unseen.
    std::vector<u8> causes;
    for (const Got& g : Take(RR_LAP_MBX)) {
        const Bytes l3 = L3Of(g);
        if (g.id == LAP_DATA_REQ && l3.size() == 3 && l3[0] == 0x06 && l3[1] == 0x12) { causes.push_back(l3[2]); }
    }
    return causes;
}

// A connection whose cell machine is not in its connected state (a live connection on a cell
// handed to RR, or the moments around a channel change) has no row for the SACCH's system
// information. The SACCH's UI frames come every 480 ms: answering them with RR STATUS flooded
// the network, which cleared the link. Only an I frame the state cannot take is answered.
TEST(RrDedicated, OnlyAnAcknowledgedMessageTheStateCannotTakeIsAnsweredWithStatus98)
{
    const Bytes ba(16, 0x00);
    struct Case {
        const char* name;
        Bytes l3;
        bool ack;
        // Expected RR STATUS causes: 98 for a known type that the state has no row for, 97 for an
        // unknown type, nothing for UI frames.
        std::vector<u8> causes;
    };
    const Case cases[] = {
        {"SI5 in a UI frame", Bytes{0x06, 0x1D} + ba, false, {}},
        {"SI5bis in a UI frame", Bytes{0x06, 0x05} + ba, false, {}},
        {"SI5ter in a UI frame", Bytes{0x06, 0x06} + ba, false, {}},
        {"EXTENDED MEASUREMENT ORDER in a UI frame", Bytes{0x06, 0x37, 0x00} + ba, false, {}},
        {"an unknown type in a UI frame", {0x06, 0x3E}, false, {}},
        {"SI5 in an I frame", Bytes{0x06, 0x1D} + ba, true, {98}},
        {"an unknown type in an I frame", {0x06, 0x3E}, true, {97}},
    };
    RunRr([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EnterCond(RRG_CHAN_SDCCH8);
            // Gives the cell machine its real table in place of the recording one and puts it in
            // CNULL, so that system information finds no row there.
            rri_CFsm[0].StateList = rri_CFSM;
            rri_CFsm[0].StateNb = RRI_C_STATE_NB;
            rri_CFsm[0].CurState = RRI_C_STATE_CNULL;
            Air(c.l3, c.ack);
            EXPECT_EQ(StatusCauses(), c.causes);
            // Neither a dropped nor an answered message may move the connection out of COND.
            EXPECT_EQ(State(), RRD_COND);
            LeaveCond();
        }
        // Undoes the change to the cell machine for the tests that run after this one.
        InstallMachines();
    });
}

// ---- Test loops ----

TEST(RrDedicated, TestLoopsSetLayerOnesModeFromTheLoopOctet)
{
    struct Case {
        u8 loop;
        u8 mode;
    };
    // The pairs probe the borders of the decoding. Bit 0 does not matter (0x00 and 0x01), nor do
    // the top two bits (0xC4 equals 0x04). 0x18 and 0x36 are both mode 5, and from 0x38 on it is
    // mode 6.
    static const Case cases[] = {{0x00, 0}, {0x01, 0}, {0x02, 1}, {0x04, 2}, {0x0A, 3}, {0x10, 4},
                                 {0x18, 5}, {0x36, 5}, {0x38, 6}, {0x3E, 6}, {0xC4, 2}};
    RunRr([] {
        EnterCond(RRG_CHAN_TCHF);
        // One connection serves all cases, so each pass has to open the loop again before the next
        // one closes its own.
        for (const Case& c : cases) {
            SCOPED_TRACE(int{c.loop});
            Air({0x0F, 0x00, c.loop});
            std::vector<Got> l1 = Take(RR_L1_MBX);
            ASSERT_EQ(Ids(l1), std::vector<u32>{L1_SET_TEST_LOOP_REQ});
            EXPECT_EQ(l1[0].At(0), c.mode);
            std::vector<Got> lap = Take(RR_LAP_MBX);
            ASSERT_EQ(lap.size(), 1u);
            EXPECT_EQ(L3Of(lap[0]), (Bytes{0x0F, 0x01}));
            Air({0x0F, 0x06});
            l1 = Take(RR_L1_MBX);
            ASSERT_EQ(Ids(l1), std::vector<u32>{L1_SET_TEST_LOOP_REQ});
            EXPECT_EQ(l1[0].At(0), RRG_NO_TEST_LOOP);
            lap = Take(RR_LAP_MBX);
            // Mode 2 is the one loop whose opening is answered. For the others the command goes to
            // layer 1 and the network hears nothing.
            if (c.mode == 2) {
                ASSERT_EQ(lap.size(), 1u);
                EXPECT_EQ(L3Of(lap[0]), (Bytes{0x0F, 0x06, 0x81}));
                if (TsharkAvailable()) {
                    const std::vector<TsharkReading> r = TsharkFieldsOfEach(
                        {{Gsmtap::DtapUplink, {0x0F, 0x01}}, {Gsmtap::DtapUplink, L3Of(lap[0])}}, {"gsm_a.dtap.msg_tp_type"});
                    ASSERT_EQ(r.size(), 2u);
                    EXPECT_EQ(r[0].at("gsm_a.dtap.msg_tp_type"), "0x01");
                    EXPECT_EQ(r[1].at("gsm_a.dtap.msg_tp_type"), "0x06");
                }
            } else {
                EXPECT_TRUE(lap.empty());
            }
        }
        Air({0x0F, 0x06});   // no loop closed: nothing
        EXPECT_TRUE(Take(RR_L1_MBX).empty());
        // The test interface: only without a SIM or on a test card.
        Air({0x0F, 0x14, 0x02});
        EXPECT_TRUE(Take(RR_L1_MBX).empty());
        // With the SIM still present, 0x80 in OperMode is what makes RR take the command it
        // ignored just above.
        Ctx().OperMode = 0x80;
        // The single bits 1, 2 and 4 give modes 7, 8 and 9. 3 has two bits set and gives mode 10.
        for (const auto& [bits, mode] : {std::pair<u8, u8>{1, 7}, {2, 8}, {4, 9}, {3, 10}}) {
            Air({0x0F, 0x14, bits});
            const std::vector<Got> l1 = Take(RR_L1_MBX);
            ASSERT_EQ(l1.size(), 1u);
            EXPECT_EQ(l1[0].At(0), mode);
        }
        LeaveCond();
    });
}

// ---- Black list ----

TEST(RrDedicated, TheEighthPacketAccessFailureBarsTheCellForTwoHoursAndAConnectionThereLiftsIt)
{
    RunRr([] {
        EnterCond(RRG_CHAN_SDCCH8);
        // Differs from the test network in the area code alone, so the check against kTestLai
        // below shows that the location area is part of the key.
        const u8 otherLai[5] = {0x00, 0xF1, 0x10, 0x00, 0x02};
        // Seven failures do not bar the cell yet; the eighth, added below, does.
        for (int i = 0; i < 7; ++i) { rr_Insert2BlackArfcnlist(55, 9, otherLai); }
        EXPECT_FALSE(rr_BeInBlackArfcnlist(55, 9, otherLai));
        rr_Insert2BlackArfcnlist(55, 9, otherLai);
        EXPECT_TRUE(rr_BeInBlackArfcnlist(55, 9, otherLai));
        EXPECT_FALSE(rr_BeInBlackArfcnlist(55, 9, kTestLai));
        // Two hours of simulated time on the kernel's timer of position 0; its expiry clears it.
        const sxr_Timer_t key{.Ctx = sxs_TimerIdForSim(RR_BLACK_ARFCN_LIST_EXP, 0), .Msk = 0xFFFFFFFFu, .Id = 0, .Idx = 0};
        // Reads the kernel's timer to check the two hours without waiting for them.
        EXPECT_EQ(sxr_TimerQuery(&key, SXR_REGULAR_TIMER), RR_BLACK_LIST_TICKS);
        Sleep(1000);
        // Set again because other tasks ran during the sleep, and the black list functions called
        // here work on the context it points to.
        pRRCtx = &rr_Data[0];
        EXPECT_TRUE(rr_BeInBlackArfcnlist(55, 9, otherLai));
        (void)rr_StopTimer(RR_BLACK_ARFCN_LIST_EXP, nullptr, RR_TASK_MBX);
        // The running timer is stopped and its expiry posted by hand, which takes the same path in
        // RR as the end of the two hours.
        PostTimer(RR_BLACK_ARFCN_LIST_EXP, 0);
        Sleep(1);
        pRRCtx = &rr_Data[0];
        EXPECT_FALSE(rr_BeInBlackArfcnlist(55, 9, otherLai));
        // The serving cell barred, then a connection set up on it.
        for (int i = 0; i < 8; ++i) { rr_Insert2BlackArfcnlist(kServingArfcn, kServingBsic, kTestLai); }
        // Five more failures on a cell that is already barred are counted separately and do not
        // lift the bar.
        for (int i = 0; i < 5; ++i) { rr_Insert2BlackArfcnlist(kServingArfcn, kServingBsic, kTestLai); }
        EXPECT_TRUE(rr_BeInBlackArfcnlist(kServingArfcn, kServingBsic, kTestLai));
        // A completed assignment is used as the connection set up on this cell: reaching COND in
        // it lifts the bar.
        Air(AssCmd({0x63, 0x01}));
        FromL1(L1_CONNECT_CNF, {0, 0, 0, 0, 0, 0, 0, 0});
        FromLap(LAP_RESUME_CNF, {0});
        pRRCtx = &rr_Data[0];
        EXPECT_EQ(State(), RRD_COND);
        EXPECT_FALSE(rr_BeInBlackArfcnlist(kServingArfcn, kServingBsic, kTestLai));
        // Success does not wipe the count but takes two off: 5 - 2 = 3.
        EXPECT_EQ(Ctx().Rri.PreBlackList.Item[2].count, 3);   // five failures less two
        LeaveCond();
    });
}

// ---- Air input from outside ----

TEST(RrDedicated, CutAndFlippedDedicatedMessagesEndInAFailureAnswerOrAreIgnored)
{
    Bytes fullMap = {0x62};
    // Here the first octet is 0xFF too, so the format bits are set and this is not the bit map 0
    // used in the assignment test.
    for (int i = 0; i < 16; ++i) { fullMap.push_back(0xFF); }
    static const std::vector<Bytes> seeds = {
        AssCmd(Bytes{0x63, 0x41} + MultiRate(0x05, {{20, 2}})),
        AssCmd(fullMap + Bytes{0x72, 0x01, 0x03}, 0x08, true),
        {0x06, 0x2B, 0x1C, 40, 0x40, 0x00, 40, 0x21, 0x05, 0xD0},
        {0x06, 0x2B, 0x1C, 40, 0x41, 0x10, 0x05, 0x21, 0x05, 0xD3, 0x7B, 0x01, 0x05, 0x05, 0x10, 0x20, 0x00, 0x01, 0x02},
        {0x06, 0x14, 0x40, 0x10, 0x05, 0x01, 0x0A, 0x12, 0x34},
        {0x06, 0x10, 0x08, 0x54, 0x14, 0x41, 0x03, 0x02, 0x20, 0x01},
        {0x06, 0x35, 0x13},
        {0x06, 0x16},
        {0x06, 0x13},
        {0x0F, 0x00, 0x04},
    };
    RunRr([] {
        // The fixed seed makes each run produce the same 400 messages, so a failing round can be
        // repeated. Adding a call of rng or a seed message changes the rounds that follow.
        std::mt19937 rng(0x5EED);
        for (int round = 0; round < 400; ++round) {
            Bytes m = seeds[rng() % seeds.size()];
            if (rng() % 2 == 0) {
                // Cuts to between 2 octets and the full length, so protocol and type stay. A
                // message of 10 octets ends up with 2 + 0 to 2 + 8.
                m.resize(2 + rng() % (m.size() - 1));
            } else if (m.size() > 2) {
                // Flips one bit behind the two header octets. The size check above keeps a
                // two-octet message from causing a modulo by zero.
                const size_t at = 2 + rng() % (m.size() - 2);
                m[at] ^= static_cast<u8>(1u << (rng() % 8));
            }
            EnterCond(rng() % 2 == 0 ? RRG_CHAN_TCHF : RRG_CHAN_SDCCH8, 0x01);
            Air(m);
            // Whatever layer 1 was given, the connection is one RR can still run or return from.
            for (const Got& g : Take(RR_L1_MBX)) {
                if (g.id != L1_CONNECT_REQ) { continue; }
                const auto req = BodyAs<l1_ConnectReq_t>(g);
                // A connect request needs a new connection behind it, with a real channel type and
                // frequency counts within the size of MA, or layer 1 would be sent to a channel RR
                // does not know.
                EXPECT_NE(req.ChanType, 0);
                const rrd_L1Con_t* con = Ctx().Rrd.L1ConN;
                ASSERT_NE(con, nullptr);
                for (const l1_FreqParam_t& f : con->Cs.Frq) { EXPECT_LE(f.NbArfcn, RR_MAX_FRQ); }
            }
            for (const Got& g : Take(RR_LAP_MBX)) {
                if (g.id != LAP_DATA_REQ) { continue; }
                const Bytes l3 = L3Of(g);
                ASSERT_GE(l3.size(), 2u);
                // RR STATUS, ASSIGNMENT FAILURE and HANDOVER FAILURE have the same form, two
                // header octets and the cause, so one check covers them.
                if (l3[0] == 0x06 && (l3[1] == 0x2F || l3[1] == 0x28 || l3[1] == 0x12)) {
                    EXPECT_EQ(l3.size(), 3u);
                    const u8 cause = l3[2];
                    EXPECT_TRUE(cause == 2 || cause == 9 || cause == 10 || cause == 95 || cause == 96 || cause == 97 ||
                                cause == 98 || cause == 100 || cause == 101 || cause == 111)
                        << int{cause};
                }
            }
            const u8 state = State();
            // The message type survives the cuts and flips and no seed is a CHANNEL RELEASE. The
            // connection is therefore either still on its channel or waiting for layer 1 on a new
            // one.
            EXPECT_TRUE(state == RRD_COND || state == RRD_WCNN) << int{state};
            LeaveCond();
        }
    });
}

}  // namespace
