// tshark's readers of SIM APDUs (gsm_sim) and of toolkit objects (etsi_cat) as the independent
// reading of what the toolkit sends the card and of the records it builds from what it fetched.
#include <string>
#include <vector>

#include "cfw_events.h"
#include "cfw_sat.h"
#include "cfw_sim_core.h"
#include "sat_test_support.h"
#include "sim_script.h"
#include "tshark_peer.h"

namespace {

using namespace sim_test;
using Octets = std::vector<UINT8>;

// One APDU as a SIM tracer logs it: header, data, status word.
Octets Apdu(UINT8 ins, const Octets& data)
{
    // P1 and P2 are zero and P3 is the number of data octets. P3 is one octet, so the data must
    // not exceed 255.
    Octets a{0xA0, ins, 0x00, 0x00, static_cast<UINT8>(data.size())};
    a.insert(a.end(), data.begin(), data.end());
    a.insert(a.end(), {0x90, 0x00});
    return a;
}

// Searches the log from its end, as several requests with the same id pile up during one test and
// the latest is wanted. The body has its octet count at index 1 and the octets themselves from
// index 2. No such request gives an empty result.
Octets Sent(UINT32 id)
{
    for (auto m = cfw_test::Stack().rbegin(); m != cfw_test::Stack().rend(); ++m) {
        if (m->id == id) { return Octets(m->body.begin() + 2, m->body.begin() + 2 + m->body[1]); }
    }
    return {};
}

class SatPeerTest : public cfw_test::CfwTest {};

TEST_F(SatPeerTest, TerminalResponsesAndEnvelopesReadBackAsSent) {
    // Filled inside Run and declared outside it, so that tshark can read them after the simulated
    // chip has finished.
    Octets inkey, imei, menuSelection, help;
    Run([&] {
        cfw_test::PowerOn();
        ListenAsShell();
        ScriptedCard card = GsmCard();
        card.Drive();
        // One body serves both confirmations: it has the size of the envelope's and is filled with
        // 0x90, so its first octet, SW1, reports success. It is sent after each request, before
        // the next one is made.
        auto answer = [](UINT32 id) { cfw_test::FromStack(id, CFW_SIM_0, Octets(sizeof(api_SimTerminalEnvelopeCnf_t), 0x90)); };
        sat_test::Fetch({0xD0, 0x15, 0x81, 0x03, 0x03, 0x22, 0x01, 0x82, 0x02, 0x81, 0x82, 0x8D, 0x0A, 0x04, 'E', 'n', 't',
                         'e', 'r', ' ', '"', '+', '"'});
        // The coding scheme comes first, then the key: the toolkit gets the value of the text
        // string object ready made.
        const UINT8 key[] = {0x04, 'Y'};
        ASSERT_EQ(CFW_SatResponse(CFW_SAT_GET_INKEY, 0, 0, const_cast<UINT8*>(key), 2, 0x21, CFW_SIM_0), 0u);
        inkey = Sent(API_SIM_TERMINALRESPONSE_REQ);
        answer(API_SIM_TERMINALRESPONSE_CNF);
        sat_test::Fetch({0xD0, 0x09, 0x81, 0x03, 0x06, 0x26, 0x01, 0x82, 0x02, 0x81, 0x82});
        const char digits[] = "490154203237518";
        // Passes 15 and not sizeof, which would count the terminating zero as a digit.
        ASSERT_EQ(CFW_SatResponse(CFW_SAT_PROVIDE_LOCAL_INFO, 0, 0, const_cast<char*>(digits), 15, 0x21, CFW_SIM_0), 0u);
        imei = Sent(API_SIM_TERMINALRESPONSE_REQ);
        answer(API_SIM_TERMINALRESPONSE_CNF);
        ASSERT_EQ(CFW_SatResponse(CFW_SAT_MENU_SELECTION, 0, 2, nullptr, 0, 0x21, CFW_SIM_0), 0u);
        menuSelection = Sent(API_SIM_TERMINALENVELOPE_REQ);
        answer(API_SIM_TERMINALENVELOPE_CNF);
        // A single non-zero input octet asks for the help request object. The selection above
        // passes no input and gets none.
        UINT8 helpWanted = 1;
        ASSERT_EQ(CFW_SatResponse(CFW_SAT_MENU_SELECTION, 0, 3, &helpWanted, 1, 0x21, CFW_SIM_0), 0u);
        help = Sent(API_SIM_TERMINALENVELOPE_REQ);
        answer(API_SIM_TERMINALENVELOPE_CNF);
    });
    // The device identities are turned round against the fetched command: there the card (0x81)
    // spoke to the terminal (0x82), here the terminal answers. Command number, type and qualifier
    // must come back as fetched, since they tie the response to its command.
    ExpectTsharkReadsTheSame({
        {"GET INKEY answered 'Y'", Gsmtap::Sim, Apdu(0x14, inkey),
         {{"etsi_cat.comp_tlv.cmd_nr", "0x03"}, {"etsi_cat.comp_tlv.cmd_type", "0x22"}, {"etsi_cat.comp_tlv.cmd_qual", "0x01"},
          {"etsi_cat.comp_tlv.src_dev", "0x82"}, {"etsi_cat.comp_tlv.dst_dev", "0x81"}, {"etsi_cat.comp_tlv.result", "0x00"},
          {"etsi_cat.comp_tlv.text", "Y"}}},
        {"the IMEI", Gsmtap::Sim, Apdu(0x14, imei),
         {{"etsi_cat.comp_tlv.cmd_type", "0x26"}, {"gsm_sim.apdu.ins", "0x14"}}},
        {"menu selection envelope", Gsmtap::Sim, Apdu(0xC2, menuSelection), {{"gsm_sim.cat.ber_tlv_tag", "0xd3"}}},
    });
    // The checks that follow search tshark's text output, so there is nothing for them to look at
    // without it.
    if (!TsharkAvailable()) { return; }
    // The IMEI as tshark's mobile identity reader gives it: the check digit sent as 0.
    EXPECT_NE(TsharkTextOfEach({{Gsmtap::Sim, Apdu(0x14, imei)}})[0].find("BCD Digits: 490154203237510"), std::string::npos);
    // The envelopes' objects, read by etsi_cat alone: the keypad chose item 2; item 3 with help.
    const std::string choice = TsharkTextOfPdu("etsi_cat", Octets(menuSelection.begin() + 2, menuSelection.end()));
    EXPECT_NE(choice.find("Source Device ID: Keypad (0x01)"), std::string::npos);
    EXPECT_NE(choice.find("Item identifier: 02"), std::string::npos);
    EXPECT_NE(TsharkTextOfPdu("etsi_cat", Octets(help.begin() + 2, help.end())).find("Help request"), std::string::npos);
}

// Runs the same fetched octets through the toolkit and through tshark and compares the strings.
// The values expected of tshark are taken from the toolkit's records and not written out, so a
// misreading by either one shows as a difference.
TEST_F(SatPeerTest, RecordsMatchEtsiCatsReadingOfTheFetch) {
    const Octets menu{0xD0, 0x3B, 0x81, 0x03, 0x01, 0x25, 0x00, 0x82, 0x02, 0x81, 0x82, 0x85, 0x0C, 'T', 'o', 'o', 'l', 'k',
                      'i', 't', ' ', 'M', 'e', 'n', 'u', 0x8F, 0x07, 0x01, 'I', 't', 'e', 'm', ' ', '1', 0x8F, 0x07, 0x02,
                      'I', 't', 'e', 'm', ' ', '2', 0x8F, 0x07, 0x03, 'I', 't', 'e', 'm', ' ', '3', 0x8F, 0x07, 0x04, 'I',
                      't', 'e', 'm', ' ', '4'};
    const Octets call{0xD0, 0x1E, 0x81, 0x03, 0x01, 0x10, 0x00, 0x82, 0x02, 0x81, 0x83, 0x85, 0x08, 'N', 'o', 't', ' ', 'b',
                      'u', 's', 'y', 0x86, 0x09, 0x91, 0x10, 0x32, 0x04, 0x21, 0x43, 0x65, 0x1C, 0x2C};
    // Copies of what the records hold, since the comparison is made after Run has ended.
    std::string alpha, ids, items, callAlpha;
    Run([&] {
        cfw_test::PowerOn();
        ListenAsShell();
        SIM_SAT_PARAM* sat = nullptr;
        ASSERT_EQ(CFW_CfgSimGetSatParam(&sat, CFW_SIM_0), 0u);
        sat_test::Fetch(menu);
        // The menu is found under pSetupMenu, the call further down under pSatComData: a menu has
        // a place of its own beside the current command's data.
        const auto* m = static_cast<const CFW_SAT_MENU_RSP_LIST*>(sat->pSetupMenu);
        ASSERT_NE(m, nullptr);
        alpha.assign(m->pAlphaStr, m->pAlphaStr + m->nAlphaLen);
        for (const CFW_SAT_ITEM_LIST* i = m->pItemList; i != nullptr; i = i->pNextItem) {
            // Joined with commas, the form in which tshark gives a field that occurs several
            // times: the four items become "1,2,3,4".
            ids += (ids.empty() ? "" : ",") + std::to_string(i->nItemID);
            items += (items.empty() ? "" : ",") + std::string(i->pItemStr, i->pItemStr + i->nItemLen);
        }
        sat_test::Fetch(call);
        const auto* c = static_cast<const CFW_SAT_CALL_RSP*>(sat->pSatComData);
        callAlpha.assign(c->pAlphaConfirmStr, c->pAlphaConfirmStr + c->nAlphaConfirmLen);
    });
    ExpectTsharkReadsTheSame({
        {"SET UP MENU", Gsmtap::Sim, Apdu(0x12, menu),
         {{"etsi_cat.comp_tlv.alpha_id.string", alpha}, {"etsi_cat.comp_tlv.item.id", ids}, {"etsi_cat.comp_tlv.item.string", items}}},
        {"SET UP CALL", Gsmtap::Sim, Apdu(0x12, call), {{"etsi_cat.comp_tlv.alpha_id.string", callAlpha}}},
    });
}

}  // namespace
