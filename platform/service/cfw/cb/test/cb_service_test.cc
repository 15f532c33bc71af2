// The cell-broadcast service in the framework task over the scripted stack: the selection read
// from the card's files, the reception request, and the indications passed on to the
// application only while reception is on, whatever the stack's bodies claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cb_selection.h"
#include "cfw_cb.h"
#include "cfw_events.h"
#include "cfw_stack_msgs.h"
#include "sim_script.h"

namespace {

using namespace sim_test;
using Ids = std::vector<UINT16>;

// Two octets per identifier, high octet first, as the selection files store them: 0x1100 becomes
// 11 00. MessageBody below copies its fields in host order instead, so the two helpers cannot
// stand in for each other.
Bytes Words(const Ids& ids)
{
    Bytes b;
    for (const UINT16 id : ids) {
        b.push_back(static_cast<UINT8>(id >> 8));
        b.push_back(static_cast<UINT8>(id));
    }
    return b;
}

// Reads the service's context directly. Only the first MidNb entries count, so whatever lies
// behind them does not enter a comparison.
Ids MidsOf(CFW_SIM_ID sim) { return Ids(cbCtx[sim].Mid, cbCtx[sim].Mid + cbCtx[sim].MidNb); }
Bytes DcsOf(CFW_SIM_ID sim) { return Bytes(cbCtx[sim].Dcs, cbCtx[sim].Dcs + cbCtx[sim].DcsNb); }

// The files of the stack's requests of this id for one SIM, in order, from request `from` on.
Bytes FilesAsked(UINT32 id, CFW_SIM_ID sim, size_t from = 0)
{
    Bytes files;
    const auto& stack = cfw_test::Stack();
    for (size_t i = from; i < stack.size(); ++i) {
        // The second octet of the request body is the file asked for, and stack order is kept, so
        // callers can compare the whole chain of files at once.
        if (stack[i].id == id && stack[i].sim == sim) { files.push_back(stack[i].body[1]); }
    }
    return files;
}

// Copies the events of this id first and then removes them from the application's queue, so the
// next Take of the same id sees only what came in between. Records that nParam1 points to are not
// freed here; that stays with the caller.
std::vector<COS_EVENT> Take(UINT32 id)
{
    std::vector<COS_EVENT> out = AppEvents(id);
    auto& app = cfw_test::App();
    std::erase_if(app, [id](const COS_EVENT& ev) { return ev.nEventId == id; });
    return out;
}

// Fixture shared by the tests: one scripted card whose files a test sets or changes before the
// framework reads them, and short forms of the calls that start the framework, read the files
// again and switch reception on. The tests then look at cbCtx, at the requests sent to the stack
// and at the application's events.
class CbTest : public cfw_test::CfwTest {
protected:
    ScriptedCard card = GsmCard();

    void SetFile(UINT8 file, const Bytes& data)
    {
        // The file's declared size is taken from the data, so both agree. The whole entry is
        // replaced, which is why a read status set on a file has to be set after this call.
        card.files[file] = Transparent(GsmEf(static_cast<UINT16>(data.size())), data);
    }
    // Powers the framework on with the card in slot 0 and lets every chain run.
    void Start()
    {
        cfw_test::PowerOn();
        ListenAsShell();
        card.Drive();
    }
    // Reads the SIM's files again and answers everything.
    void ReadAgain(CFW_SIM_ID sim)
    {
        card.SkipSent();
        // Drops the events of earlier reads, so a test counts only those of this one. The stack's
        // request list is not cleared here; a test that needs only the new requests has to note
        // its length first.
        cfw_test::App().clear();
        // A failed ASSERT leaves this helper only, not the test: the card is then not driven and
        // the caller's own expectations still run.
        ASSERT_EQ(CFW_CbReadSimFilesAgain(sim), ERR_SUCCESS);
        card.Drive();
    }
    void Activate(CFW_SIM_ID sim, UINT8 type = CB_TYPE_MESSAGES)
    {
        // Every activation made here carries UTI 0x30; the switch-offs in the tests use 0x31.
        ASSERT_EQ(CFW_CbSetReception(TRUE, type, 0x30, sim), ERR_SUCCESS);
    }
};

TEST_F(CbTest, TheSelectionIsTheFilesIdentifiersMergedAndTheirLanguages)
{
    struct Case {
        const char* name;
        Bytes cbmi, cbmid, lp, elp;
        Sw cbmiRead;
        Ids mids;
        Bytes dcs;
        Bytes asked;   // files whose status was asked
        bool done;     // the last file's event came
    };
    // The order matters, as it is compared with the order in which the chain asks for its files.
    const Bytes all = {API_SIM_EF_CBMI, API_SIM_EF_CBMID, API_SIM_EF_CBMIR, API_SIM_EF_LP, API_SIM_EF_ELP};
    // First case traced: 0x0032 is kept, 0x1200 left out, 0x1100 moves up into its place, FF FF
    // ends the file before 0x0050, and EF CBMID adds 0x0060. With twenty as the limit, 15 and 8
    // identifiers lose 21 to 23. In the language case 0x01 and 0x03 come from EF LP up to its FF;
    // of EF ELP, "en" is already there, "RU" gives 0x23, "xx" gives nothing and "de" gives 0x00.
    const std::vector<Case> cases = {
        {"a left-out identifier leaves no hole; FF FF ends the list", Words({0x0032, 0x1200, 0x1100, 0xFFFF, 0x0050}),
         Words({0x0060}), {0x01, 0xFF}, {0xFF, 0xFF}, {}, {0x0032, 0x1100, 0x0060}, {0x01}, all, true},
        {"both files merged without duplicates; 0000 ends only EF CBMI", Words({0x0032, 0x0033, 0x0000, 0x0040}),
         Words({0x0033, 0x0000, 0x1000}), {}, {}, {}, {0x0032, 0x0033, 0x0000, 0x1000}, {}, all, true},
        {"at most twenty identifiers", Words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
         Words({16, 17, 18, 19, 20, 21, 22, 23}), {}, {},
         {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {}, all, true},
        {"languages of EF LP, then the known names of EF ELP", Words({0x0032}), Words({0x0032}), {0x01, 0x03, 0x01, 0xFF, 0x02},
         {'e', 'n', 'R', 'U', 'x', 'x', 'd', 'e', 0xFF, 0xFF}, {}, {0x0032}, {0x01, 0x03, 0x23, 0x00}, all, true},
        {"a file the card will not read is skipped", Words({0x0032}), Words({0x0040}), {}, {}, {0x98, 0x04}, {0x0040}, {},
         all, true},
        {"an absent EF CBMI ends the chain", {}, Words({0x0040}), {0x01}, {}, {}, {}, {}, {API_SIM_EF_CBMI}, false},
    };
    Run([&] {
        Start();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Removes the files of the case before together with their read status, so a refusal
            // set for one case does not reach the next.
            card.files.clear();
            if (!c.cbmi.empty()) { SetFile(API_SIM_EF_CBMI, c.cbmi); }
            // Indexing creates the entry if it is absent, so the erase for a case without EF CBMI
            // has to come after this line. Done the other way round, the file would exist again.
            card.files[API_SIM_EF_CBMI].readSw = c.cbmiRead;
            if (c.cbmi.empty()) { card.files.erase(API_SIM_EF_CBMI); }
            SetFile(API_SIM_EF_CBMID, c.cbmid);
            // The same in each case; its second identifier, 0x0200, is checked in Mir[1] below to
            // show that the chain got through this file as well.
            SetFile(API_SIM_EF_CBMIR, Words({0x0100, 0x0200}));
            // An empty list in a case stands for a file filled with FF: present, so the chain goes
            // on, but adding no language.
            SetFile(API_SIM_EF_LP, c.lp.empty() ? Bytes{0xFF} : c.lp);
            SetFile(API_SIM_EF_ELP, c.elp.empty() ? Bytes{0xFF, 0xFF} : c.elp);
            // The request list grows over all cases, so only requests from this point on belong to
            // the current one.
            const size_t mark = cfw_test::Stack().size();
            ReadAgain(CFW_SIM_1);
            // The last case expects both lists empty although the one before left 0x0040 selected,
            // so a new read also has to forget the old selection.
            EXPECT_EQ(MidsOf(CFW_SIM_1), c.mids);
            EXPECT_EQ(DcsOf(CFW_SIM_1), c.dcs);
            EXPECT_EQ(FilesAsked(API_SIM_ELEMFILESTATUS_REQ, CFW_SIM_1, mark), c.asked);
            EXPECT_EQ(Take(EV_CFW_CB_SIM_READ_RSP).size(), c.done ? 1u : 0u);
            if (c.done) { EXPECT_EQ(cbCtx[CFW_SIM_1].Mir[1], 0x0200); }
        }
    });
}

TEST_F(CbTest, AReadAskedWhileTheChainRunsStartsOverOnceItsFileIsDone)
{
    SetFile(API_SIM_EF_CBMI, Words({0x0032}));
    SetFile(API_SIM_EF_CBMID, Words({0x0040}));
    SetFile(API_SIM_EF_CBMIR, Words({0x0001}));
    SetFile(API_SIM_EF_LP, {0x01});
    SetFile(API_SIM_EF_ELP, {'f', 'r'});
    Run([&] {
        // Start() is not used here, because it would drive the card and finish the chain before
        // the second read is asked.
        cfw_test::PowerOn();
        ListenAsShell();
        // SIM 1's chain has asked for its first file and waits for the answer.
        ASSERT_EQ(CFW_CbReadSimFilesAgain(CFW_SIM_1), ERR_SUCCESS);
        card.Drive();
    });
    EXPECT_EQ(MidsOf(CFW_SIM_1), (Ids{0x0032, 0x0040})) << "no identifier twice";
    EXPECT_EQ(DcsOf(CFW_SIM_1), (Bytes{0x01, 0x03}));
    // EF CBMI is there twice: once for the chain begun at power-on and once for the restart. The
    // other four files are asked once, so the first chain did not go on past its first file.
    const Bytes asked = FilesAsked(API_SIM_ELEMFILESTATUS_REQ, CFW_SIM_1);
    EXPECT_EQ(asked, (Bytes{API_SIM_EF_CBMI, API_SIM_EF_CBMI, API_SIM_EF_CBMID, API_SIM_EF_CBMIR, API_SIM_EF_LP, API_SIM_EF_ELP}));
    const auto done = AppEvents(EV_CFW_CB_SIM_READ_RSP);
    // The low octet of nParam3 is the SIM. Events of the other SIM are left out of the count, and
    // the interrupted chain must not report an end of its own.
    EXPECT_EQ(std::count_if(done.begin(), done.end(), [](const COS_EVENT& ev) { return (ev.nParam3 & 0xFF) == 1; }), 1);
}

TEST_F(CbTest, ReceptionSwitchedOnGoesOnWithTheSelectionReadAgain)
{
    SetFile(API_SIM_EF_CBMI, Words({0x0032}));
    SetFile(API_SIM_EF_CBMID, Words({0x0040}));
    SetFile(API_SIM_EF_CBMIR, Words({0x0001}));
    SetFile(API_SIM_EF_LP, {0x01});
    SetFile(API_SIM_EF_ELP, {0xFF, 0xFF});
    Run([&] {
        Start();
        Activate(CFW_SIM_1);
        SetFile(API_SIM_EF_CBMI, Words({0x0032, 0x0077}));
        // The test makes no second activation itself. The second request counted below has to come
        // from the service, once the changed files are read.
        ReadAgain(CFW_SIM_1);
    });
    const auto sent = cfw_test::Sent(API_SMSCB_ACTIVATE_REQ);
    ASSERT_EQ(sent.size(), 2u);
    api_SmsCBActivateReq_t again{};
    std::memcpy(&again, sent[1].body.data(), sizeof again);
    // EF CBMI's identifiers come before EF CBMID's, so the new 0x0077 stands ahead of 0x0040 and
    // not at the end.
    EXPECT_EQ(Ids(again.MID, again.MID + again.MIDNb), (Ids{0x0032, 0x0077, 0x0040}));
}

TEST_F(CbTest, TheRequestSendsTheSelectionAndAnswersItsUti)
{
    SetFile(API_SIM_EF_CBMI, Words({0x0032, 0x0033}));
    SetFile(API_SIM_EF_CBMID, Words({0x1100}));
    SetFile(API_SIM_EF_CBMIR, Words({0x0000, 0x0010}));
    SetFile(API_SIM_EF_LP, {0x01, 0x02});
    SetFile(API_SIM_EF_ELP, {0xFF, 0xFF});
    std::vector<COS_EVENT> results;
    Run([&] {
        Start();
        // An unknown type and a SIM out of range are refused at the call. The counts below, two
        // activations and three results, show that neither reached the stack or produced an event.
        EXPECT_EQ(CFW_CbSetReception(TRUE, 2, 0x30, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_CbSetReception(TRUE, CB_TYPE_MESSAGES, 0x30, CFW_SIM_COUNT), ERR_CFW_INVALID_PARAMETER);
        Activate(CFW_SIM_1, CB_TYPE_PAGES);
        ASSERT_EQ(CFW_CbSetReception(FALSE, CB_TYPE_MESSAGES, 0x31, CFW_SIM_1), ERR_SUCCESS);
        // An empty language list: the stack takes every language and is given the 17 octets as
        // the context holds them.
        cbCtx[CFW_SIM_0].DcsNb = 0;
        Activate(CFW_SIM_0);
        results = Take(EV_CFW_CB_SET_RECEPTION_RSP);
    });
    const auto sent = cfw_test::Sent(API_SMSCB_ACTIVATE_REQ);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].body.size(), sizeof(api_SmsCBActivateReq_t));
    api_SmsCBActivateReq_t first{}, second{};
    std::memcpy(&first, sent[0].body.data(), sizeof first);
    std::memcpy(&second, sent[1].body.data(), sizeof second);
    EXPECT_EQ(sent[0].sim, 1u);
    EXPECT_EQ(first.ItfType, CB_TYPE_PAGES);
    EXPECT_EQ(Ids(first.MID, first.MID + first.MIDNb), (Ids{0x0032, 0x0033, 0x1100}));
    EXPECT_EQ(Bytes(first.DCS, first.DCS + first.DCSNb), (Bytes{0x01, 0x02}));
    EXPECT_EQ(second.DCSNb, 0);
    // Compares all CB_DCS_MAX octets, not just the counted ones, since the count is zero here.
    EXPECT_EQ(Bytes(second.DCS, second.DCS + CB_DCS_MAX), Bytes(cbCtx[CFW_SIM_0].Dcs, cbCtx[CFW_SIM_0].Dcs + CB_DCS_MAX));
    const auto off = cfw_test::Sent(API_SMSCB_DEACTIVATE_REQ);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].body, Bytes{0x00});
    // One result for each accepted call, in call order: SIM 1 on, SIM 1 off, SIM 0 on.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].nParam1, 1u);
    EXPECT_EQ(results[0].nParam2, 3u);
    // nParam3 carries the UTI in its upper half and the SIM in its low octet, so the caller can
    // match a result to its request.
    EXPECT_EQ(results[0].nParam3 >> 16, 0x30u);
    EXPECT_EQ(results[0].nParam3 & 0xFF, 1u) << "SIM 1";
    EXPECT_EQ(results[1].nParam1, 0u);
    // The state is kept for each SIM: switching SIM 1 off and SIM 0 on leaves one at 0 and the
    // other at 1.
    EXPECT_EQ(cbCtx[CFW_SIM_1].CbActiveStatus, 0);
    EXPECT_EQ(cbCtx[CFW_SIM_0].CbActiveStatus, 1);
}

// The "CB" task keeps the interface type of its first activation; the service switches it off
// first when the application asks for the other type while reception is on, and only then, since
// switching off also forgets the messages already received.
TEST_F(CbTest, AnotherTypeWhileOnSwitchesTheStackOffFirst)
{
    SetFile(API_SIM_EF_CBMI, Words({0x0032}));
    std::vector<COS_EVENT> results;
    Run([&] {
        Start();
        Activate(CFW_SIM_0, CB_TYPE_MESSAGES);
        Activate(CFW_SIM_0, CB_TYPE_MESSAGES);
        Activate(CFW_SIM_0, CB_TYPE_PAGES);
        results = Take(EV_CFW_CB_SET_RECEPTION_RSP);
    });
    std::vector<std::pair<UINT32, int>> requests;   // id, and ItfType for an activation
    // Goes through the whole request list instead of using Sent() for each id, because the order
    // between the two kinds of request is what counts here. The first octet of an activation is
    // its type.
    for (const auto& m : cfw_test::Stack()) {
        if (m.id == API_SMSCB_DEACTIVATE_REQ) { requests.emplace_back(m.id, -1); }
        if (m.id == API_SMSCB_ACTIVATE_REQ) { requests.emplace_back(m.id, m.body.at(0)); }
    }
    EXPECT_EQ(requests, (std::vector<std::pair<UINT32, int>>{{API_SMSCB_ACTIVATE_REQ, CB_TYPE_MESSAGES},
                                                             {API_SMSCB_ACTIVATE_REQ, CB_TYPE_MESSAGES},
                                                             {API_SMSCB_DEACTIVATE_REQ, -1},
                                                             {API_SMSCB_ACTIVATE_REQ, CB_TYPE_PAGES}}));
    // Three calls lead to four stack requests but three results: the switch-off the service adds
    // itself is not reported to the application, which sees reception on each time.
    ASSERT_EQ(results.size(), 3u);
    for (const COS_EVENT& r : results) { EXPECT_EQ(r.nParam1, 1u) << "reception on"; }
    EXPECT_EQ(cbCtx[CFW_SIM_0].CbType, CB_TYPE_PAGES);
    EXPECT_EQ(cbCtx[CFW_SIM_0].CbActiveStatus, 1);
}

// Builds a message indication: identifier in octets 0 and 1, claimed length in 2 and 3, coding
// scheme in 4, text from 5 on. The claimed length is separate from the text, so a test can make
// the two disagree.
Bytes MessageBody(UINT16 mid, UINT8 dcs, const std::string& text, UINT16 claimed)
{
    Bytes b(5);
    std::memcpy(b.data(), &mid, 2);
    std::memcpy(b.data() + 2, &claimed, 2);
    b[4] = dcs;
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// The event holds the address of a heap record, which is freed here. Call it once for each event,
// and read the record's other fields before.
std::string TextOf(const COS_EVENT& ev)
{
    auto* rec = reinterpret_cast<CB_MSG_IND_STRUCT*>(static_cast<uintptr_t>(ev.nParam1));
    std::string s(reinterpret_cast<const char*>(rec->Data), rec->DataLen);
    CSW_Free(rec);
    return s;
}

TEST_F(CbTest, MessagesAndPagesReachTheApplicationOnlyWhileReceptionIsOn)
{
    std::vector<COS_EVENT> before, on, pages, otherSim, after;
    Run([&] {
        Start();
        // Each indication is taken straight after it is sent, so every list holds what came in one
        // state: before switching on, while on, for the other SIM, and after switching off.
        cfw_test::FromStack(API_SMSCB_RECEIVE_IND, CFW_SIM_0, MessageBody(50, 0x01, "early", 5));
        before = Take(EV_CFW_CB_MSG_IND);
        Activate(CFW_SIM_0);
        cfw_test::FromStack(API_SMSCB_RECEIVE_IND, CFW_SIM_0, MessageBody(50, 0x01, "hello", 5));
        on = Take(EV_CFW_CB_MSG_IND);
        // A page body is one length octet followed by the data, here 3 and three octets.
        cfw_test::FromStack(API_SMSCB_PAGE_IND, CFW_SIM_0, {3, 0xAA, 0xBB, 0xCC});
        pages = Take(EV_CFW_CB_PAGE_IND);
        // Reception is on for SIM 0 only, so a message for SIM 1 must be dropped too.
        cfw_test::FromStack(API_SMSCB_RECEIVE_IND, CFW_SIM_1, MessageBody(50, 0x01, "other", 5));
        otherSim = Take(EV_CFW_CB_MSG_IND);
        ASSERT_EQ(CFW_CbSetReception(FALSE, CB_TYPE_MESSAGES, 0x31, CFW_SIM_0), ERR_SUCCESS);
        cfw_test::FromStack(API_SMSCB_RECEIVE_IND, CFW_SIM_0, MessageBody(50, 0x01, "late", 4));
        after = Take(EV_CFW_CB_MSG_IND);
    });
    EXPECT_TRUE(before.empty());
    ASSERT_EQ(on.size(), 1u);
    // The record is valid until TextOf below frees it, so its identifier and coding scheme are
    // checked first.
    const auto* rec = reinterpret_cast<const CB_MSG_IND_STRUCT*>(static_cast<uintptr_t>(on[0].nParam1));
    EXPECT_EQ(rec->MId, 50);
    EXPECT_EQ(rec->DCS, 0x01);
    EXPECT_EQ(on[0].nParam3 & 0xFF, 0u) << "SIM 0";
    EXPECT_EQ(TextOf(on[0]), "hello");
    ASSERT_EQ(pages.size(), 1u);
    auto* page = reinterpret_cast<CB_PAGE_IND_STRUCT*>(static_cast<uintptr_t>(pages[0].nParam1));
    EXPECT_EQ(Bytes(page->Data, page->Data + page->DataLen), (Bytes{0xAA, 0xBB, 0xCC}));
    CSW_Free(page);
    EXPECT_TRUE(otherSim.empty());
    EXPECT_TRUE(after.empty());
}

TEST_F(CbTest, BodiesThatClaimMoreThanTheyCarryAreDroppedAndTheNextIsServed)
{
    // The fixed seed gives the same bodies on each run, so a failure can be repeated.
    std::mt19937 rng(0xCB52);
    size_t delivered = 0;
    UINT32 blocksBefore = 0, blocksAfter = 0;
    std::string last;
    Run([&] {
        Start();
        Activate(CFW_SIM_0);
        (void)Take(EV_CFW_CB_SET_RECEPTION_RSP);
        // Counted once the activation's result has been taken, so the count after the loop can
        // differ only by what the indications left behind.
        blocksBefore = cfw_test::FrameworkBlocks();
        for (int i = 0; i < 400; ++i) {
            const bool page = (rng() & 1) != 0;
            // From 0 to 23 octets, so empty bodies and bodies shorter than the five header octets
            // occur as well. The length fields are random too and often claim more than the body
            // holds.
            Bytes body(rng() % 24);
            for (UINT8& b : body) { b = static_cast<UINT8>(rng()); }
            cfw_test::FromStack(page ? API_SMSCB_PAGE_IND : API_SMSCB_RECEIVE_IND, CFW_SIM_0, body);
            for (const COS_EVENT& ev : Take(EV_CFW_CB_MSG_IND)) {
                auto* rec = reinterpret_cast<CB_MSG_IND_STRUCT*>(static_cast<uintptr_t>(ev.nParam1));
                // The header takes five octets, so a delivered message may hold at most the body's
                // size less five: 15 octets from a body of 20. For a page the header is the single
                // length octet.
                EXPECT_LE(rec->DataLen + 5u, body.size());
                EXPECT_EQ(0, std::memcmp(rec->Data, body.data() + 5, rec->DataLen));
                // Each delivered record has to be freed here, or it would count as a block left
                // behind.
                CSW_Free(rec);
                ++delivered;
            }
            for (const COS_EVENT& ev : Take(EV_CFW_CB_PAGE_IND)) {
                auto* rec = reinterpret_cast<CB_PAGE_IND_STRUCT*>(static_cast<uintptr_t>(ev.nParam1));
                EXPECT_LE(rec->DataLen + 1u, body.size());
                CSW_Free(rec);
                ++delivered;
            }
        }
        blocksAfter = cfw_test::FrameworkBlocks();
        // A well-formed message after the random ones shows that reception is still on and the
        // service still answers.
        cfw_test::FromStack(API_SMSCB_RECEIVE_IND, CFW_SIM_0, MessageBody(4370, 0x0F, "still here", 10));
        const auto good = Take(EV_CFW_CB_MSG_IND);
        // If not exactly one event came, the text stays empty and the last check fails, without an
        // index out of range.
        if (good.size() == 1) { last = TextOf(good[0]); }
    });
    // Guards against an empty success: a service that dropped every body would pass the checks
    // inside the loop.
    EXPECT_GT(delivered, 0u);
    EXPECT_EQ(blocksAfter, blocksBefore) << "no procedure or record left behind";
    EXPECT_EQ(last, "still here");
}

}  // namespace
