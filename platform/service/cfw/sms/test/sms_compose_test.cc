// The composer and the splitter of a caller's PDU: packed user data equal to libosmocore's,
// part headers, references and lengths, and tshark reading every TPDU (reassembling the parts).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

#include "cfw_events.h"
#include "cfw_fixture.h"
#include "cfw_sms_pdu.h"
#include "l3_fields.h"
#include "sms_params.h"
#include "sul.h"
#include "tshark_peer.h"

using sms_test::Bytes;
using sms_test::Params;
using sms_test::Parts;
using sms_test::TpduOf;

namespace {

// Runs texts at the size limits of a message through the composer, then checks the result event,
// the octets of each part and the text read back from them. Stored records and PDUs that a caller
// supplies whole get the same treatment. For sent messages each TPDU is also wrapped by Uplink and
// kept, so that tshark's reading is compared after the last case. Splitting takes two steps, a
// plan over the caller's PDU and then one build call per part. The concatenation flag is kept per
// SIM and outlives a call, so tests that depend on it set it first.
class SmsCompose : public cfw_test::CfwTest {};

// Steps of 7 through 26 letters visit the whole alphabet before repeating, so a part that is lost,
// doubled or swapped changes the joined text. With seed 0 the text starts A, H, O, and the second
// 7-bit part, at offset 153, starts with F (153 * 7 % 26 = 5). Capital letters have the same codes
// in ASCII and in the GSM default alphabet, so the input needs no translation before it is
// compared.
std::string Letters(size_t n, size_t seed = 0)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) { s += static_cast<char>('A' + (i * 7 + seed) % 26); }
    return s;
}

// A TPDU sent by the mobile, as osmo-msc would receive it: CP-DATA carrying RP-DATA.
Bytes Uplink(const Bytes& tpdu, UINT8 mr)
{
    // Both length fields are single octets. The longest TPDU here has 13 octets before TP-UDL,
    // TP-UDL itself and 140 of user data, 154 in all, which makes an RP-DATA of 12 + 154 = 166
    // octets and still fits.
    Bytes rp = {0x00, mr, 0x00, 0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50, static_cast<UINT8>(tpdu.size())};
    rp.insert(rp.end(), tpdu.begin(), tpdu.end());
    Bytes cp = {0x09, 0x01, static_cast<UINT8>(rp.size())};
    cp.insert(cp.end(), rp.begin(), rp.end());
    return cp;
}

// The text of a 7-bit TPDU's user data as libosmocore reads it (UDL at `udl`).
std::string OsmoText(const Bytes& tpdu, size_t udl)
{
    // TP-UDL counts septets and includes those of a header. Bit 0x40 of the first octet tells
    // libosmocore to skip the header and its fill bits, so only the part's own text comes back.
    char text[200] = {};
    gsm_7bit_decode_n_hdr(text, sizeof text, &tpdu[udl + 1], tpdu[udl], (tpdu[0] & 0x40) != 0);
    return text;
}

// TP-UDL of an SMS-SUBMIT to the 11 digits "12345678901": first octet, TP-MR, TP-DA (8 octets),
// TP-PID, TP-DCS, TP-VP.
constexpr size_t kUdl = 13;

}  // namespace

TEST_F(SmsCompose, TextsBecomeMessagesAndPartsTsharkReadsAlike)
{
    // There is one entry in udls per expected part, each the TP-UDL with the header counted in:
    // septets for the 7-bit coding, octets for the others.
    struct Case {
        const char* what;
        UINT8 dcs;
        size_t size;
        UINT8 mr;
        UINT8 ssr;
        std::vector<UINT8> udls;
    };
    // A six-octet header takes 48 bits, rounded up to 7 septets, which leaves 153 characters or
    // 134 octets a part. So 161 characters give 160 and 7 + 8 = 15, 141 octets give 140 and 6 + 7
    // = 13, and 400 characters give 153, 153 and 94, the last with a TP-UDL of 101.
    const Case cases[] = {
        {"160 characters", 0x00, 160, 0x2A, 0, {160}},
        {"161 characters", 0x00, 161, 0x2A, 0, {160, 15}},
        {"140 UCS2 octets", 0x08, 140, 0x2A, 0, {140}},
        {"141 UCS2 octets", 0x08, 141, 0x2A, 0, {140, 13}},
        {"268 8-bit octets", 0x04, 268, 0x2A, 0, {140, 140}},
        {"reference 255, report asked", 0x00, 400, 0xFF, 1, {160, 160, 101}},
    };
    const std::string number = "12345678901";
    CFW_DIALNUMBER dial{reinterpret_cast<UINT8*>(const_cast<char*>(number.data())), 11, 129, 0};
    std::vector<PeerCheck> checks;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = Letters(c.size, c.size);
        std::vector<Bytes> bodies;
        // A failed ASSERT inside the lambda leaves only the lambda. The bodies then stay empty,
        // and the size check after Run ends the test before anything is indexed.
        Run([&] {
            CFW_EV ev{};
            ASSERT_EQ(cfw_sms::Compose(0, 4, reinterpret_cast<const UINT8*>(text.data()), static_cast<UINT16>(c.size),
                                       &dial, Params(c.dcs, c.mr, c.ssr), &ev), 0u);
            EXPECT_EQ(ev.nEventId, EV_CFW_SIM_COMPOSE_PDU_RSP);
            EXPECT_EQ(ev.nType, c.udls.size() > 1 ? 1 : 0);
            // A single message reports a count of 1 in the upper half and its reference in the
            // lower, 0x1002A for reference 0x2A.
            if (ev.nType == 0) { EXPECT_EQ(ev.nParam2, 0x10000u | c.mr); }
            bodies = Parts(ev);
        });
        ASSERT_EQ(bodies.size(), c.udls.size());
        const size_t k = bodies.size();
        std::string joined;
        std::string partTexts;
        for (size_t j = 0; j < k; ++j) {
            const Bytes tpdu = TpduOf(bodies[j]);
            // TP-MR goes up by one a part and wraps in its octet: from 255 the three parts carry
            // 255, 0 and 1.
            const UINT8 partMr = static_cast<UINT8>(c.mr + j);
            EXPECT_EQ(bodies[j][1], j + 1 < k ? 1 : 0);   // Concat: more parts follow
            EXPECT_EQ(tpdu[1], partMr);
            EXPECT_EQ(tpdu[kUdl], c.udls[j]);
            const bool srr = (tpdu[0] & 0x20) != 0;
            // A status report is requested by the last part alone, so a long message draws one
            // report and not one for each part.
            EXPECT_EQ(srr, c.ssr == 1 && j + 1 == k);
            Fields ours = {{"gsm_sms.tp-mti", "1"},
                           {"gsm_sms.tp-mr", std::to_string(partMr)},
                           {"gsm_sms.tp-da", number},
                           {"gsm_sms.tp-dcs", std::to_string(c.dcs)},
                           {"gsm_sms.tp.user_data_length", std::to_string(c.udls[j])}};
            if (k > 1) {
                // Unlike TP-MR, the reference in the header stays the same in each part, since the
                // receiver joins parts by it. In the case that starts at 255 it is 255 three
                // times.
                const Bytes header(tpdu.begin() + kUdl + 1, tpdu.begin() + kUdl + 7);
                EXPECT_EQ(header, (Bytes{0x05, 0x00, 0x03, c.mr, static_cast<UINT8>(k), static_cast<UINT8>(j + 1)}));
                ours.push_back({"gsm_sms.udh.mm.msg_id", std::to_string(c.mr)});
                ours.push_back({"gsm_sms.udh.mm.msg_parts", std::to_string(k)});
                ours.push_back({"gsm_sms.udh.mm.msg_part", std::to_string(j + 1)});
            }
            if (c.dcs == 0x00) {
                joined += OsmoText(tpdu, kUdl);
                if (k == 1) {
                    // The packed user data is libosmocore's for the same text.
                    uint8_t packed[160] = {};
                    int octets = 0;
                    gsm_7bit_encode_n(packed, sizeof packed, text.c_str(), &octets);
                    // The comparison runs to the end of the TPDU, so surplus octets behind the
                    // packed text fail it too.
                    EXPECT_EQ(Bytes(tpdu.begin() + kUdl + 1, tpdu.end()), Bytes(packed, packed + octets));
                }
            } else {
                // In a part of several, the six header octets come before the text; a single
                // message has none to skip.
                joined.append(tpdu.begin() + kUdl + 1 + (k > 1 ? 6 : 0), tpdu.end());
            }
            if (c.dcs == 0x00) { partTexts += (j == 0 ? "" : ",") + OsmoText(tpdu, kUdl); }
            // tshark joins the parts and shows their texts with the last one.
            if (j + 1 == k && c.dcs == 0x00) { ours.push_back({"gsm_sms.sms_text", partTexts}); }
            // Parts are queued in sending order, which lets the expected text of the whole message
            // sit on the last one.
            checks.push_back({c.what, Gsmtap::DtapUplink, Uplink(tpdu, static_cast<UINT8>(j)), ours});
        }
        EXPECT_EQ(joined, text);
    }
    ExpectTsharkReadsTheSame(checks);
}

TEST_F(SmsCompose, RefusalsLeaveNothingBehind)
{
    struct Case {
        const char* what;
        UINT8 concat;
        CFW_SMS_PARAMETER param;
        size_t size;
        UINT32 result;
        UINT8 type;
    };
    CFW_SMS_PARAMETER noCentre = Params(0);
    noCentre.nNumber[0] = 0;
    // The compressed coding is the one refusal that sets nType, to 0xF0; the others leave it at 0.
    // The length 34170 is 255 * 134, so a text that would fill exactly 255 parts of 8-bit data is
    // already expected to be refused.
    const Case cases[] = {
        {"no service centre", 0, noCentre, 10, SMS_CODER_REFUSED, 0},
        {"compressed coding", 0, Params(0x20), 10, SMS_CODER_REFUSED, 0xF0},
        {"unknown coding", 0, Params(0x10), 10, SMS_CODER_REFUSED, 0},
        {"too long", 0, Params(0x04), 34170, SMS_CODER_REFUSED, 0},
        {"record of type 2", 0x0A, Params(0), 10, SMS_CODER_REFUSED, 0},
    };
    // One buffer as long as the largest case serves all rows, with the size argument choosing how
    // much of it counts.
    const std::string text = Letters(34170);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            CFW_EV ev{};
            EXPECT_EQ(cfw_sms::Compose(c.concat, 4, reinterpret_cast<const UINT8*>(text.data()),
                                       static_cast<UINT16>(c.size), nullptr, c.param, &ev), c.result);
            // The event starts zeroed, so a zero here shows that a refused request hands back no
            // result.
            EXPECT_EQ(ev.nParam1, 0u);
            EXPECT_EQ(ev.nType, c.type);
        });
    }
}

TEST_F(SmsCompose, StoredRecordsCarryStatusCentreAndTpdu)
{
    const std::string number = "5551234";
    CFW_DIALNUMBER dial{reinterpret_cast<UINT8*>(const_cast<char*>(number.data())), 7, 129, 0};
    const std::string text = Letters(200);
    // The low bits of the first argument choose the record: 0 gives a DELIVER and 1 a SUBMIT, each
    // combined with 0x08.
    for (UINT8 type : {0, 1}) {
        std::vector<Bytes> records;
        Run([&] {
            CFW_EV ev{};
            ASSERT_EQ(cfw_sms::Compose(static_cast<UINT8>(0x08 | type), 0x07, reinterpret_cast<const UINT8*>(text.data()),
                                       200, &dial, Params(0, 9, 1), &ev), 0u);
            records = Parts(ev, true);
        });
        ASSERT_EQ(records.size(), 2u);
        for (size_t j = 0; j < 2; ++j) {
            const Bytes& r = records[j];
            ASSERT_EQ(r.size(), SMS_RECORD_SIZE);
            // The first octet is 0x40 for the header, 0x20 for the report, 0x10 for a relative
            // validity period and the message type, so 0x71 for a SUBMIT. Both stored parts carry
            // 0x20, whereas of the parts sent directly only the last does.
            EXPECT_EQ(Bytes(r.begin(), r.begin() + 10), (Bytes{0x07, 0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50,
                                                                 static_cast<UINT8>(type == 1 ? 0x71 : 0x70)}));
            // libosmocore reads the part's text behind the header (TP-SCTS in a DELIVER, TP-VP in a SUBMIT).
            const Bytes tpdu(r.begin() + 9, r.end());
            // Seven digits make an address of 6 octets: length, type and four of digits. A SUBMIT
            // has 1 + 1 + 6 + 1 + 1 + 1 = 11 octets before TP-UDL; a DELIVER has no TP-MR but a
            // 7-octet time stamp, 1 + 6 + 1 + 1 + 7 = 16.
            const size_t udl = type == 1 ? 11 : 16;
            // Of 200 characters the first part takes 153 and the second 47, which with the 7
            // header septets gives 54.
            EXPECT_EQ(tpdu[udl], j == 0 ? 160 : 54);
            EXPECT_EQ(Bytes(tpdu.begin() + udl + 1, tpdu.begin() + udl + 7), (Bytes{0x05, 0x00, 0x03, 9, 2, static_cast<UINT8>(j + 1)}));
            EXPECT_EQ(OsmoText(tpdu, udl), text.substr(j * 153, 153));
        }
    }
}

namespace {

// A caller's SMS-SUBMIT: SC +447785016005, to 12345, the validity period by `vpf`, `data` as the
// user data behind TP-UDL `udl`.
Bytes CallerPdu(UINT8 vpf, UINT8 dcs, UINT8 udl, const Bytes& data)
{
    Bytes pdu = {0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50, static_cast<UINT8>(0x01 | vpf << 3), 0x33, 0x05,
                 0x81, 0x21, 0x43, 0xF5, 0x00, dcs};
    // Indexed by the validity period format, which must be 0 to 3: absent, enhanced (7 octets),
    // relative (1 octet) or absolute (7 octets).
    const Bytes vp[] = {{}, {0x01, 0, 0, 0, 0, 0, 0}, {0xA7}, {0x11, 0x30, 0x51, 0x21, 0x43, 0x65, 0x00}};
    pdu.insert(pdu.end(), vp[vpf].begin(), vp[vpf].end());
    pdu.push_back(udl);
    pdu.insert(pdu.end(), data.begin(), data.end());
    return pdu;
}

// The info keeps a pointer into the PDU, so the PDU must stay alive and unmoved until the last
// part is built. Part numbers start at 1, and a refused plan returns no parts, with the reason in
// the result.
std::vector<Bytes> Split(Bytes& pdu, CFW_SMS_MO_INFO& info, UINT32& result)
{
    info = {};
    info.pData = pdu.data();
    info.nDataSize = static_cast<UINT16>(pdu.size());
    result = sms_mo_PlanPduParts(&info, CFW_SIM_0);
    std::vector<Bytes> out;
    if (result != 0) { return out; }
    for (UINT8 j = 1; j <= info.nLongerMsgCount; ++j) {
        Bytes body(15 + SMS_MAX_SEND_TPDU);
        EXPECT_EQ(sms_mo_BuildPduPart(&info, j, static_cast<UINT8>(0x40 + j), 0, body.data()), 0u);
        // Octet 14 holds the TPDU's length, and the TPDU follows it, so the body is cut to 15 plus
        // that length.
        body.resize(15 + body[14]);
        out.push_back(body);
    }
    return out;
}

}  // namespace

TEST_F(SmsCompose, CallersPdusSplitThroughTheirOwnFields)
{
    CFW_SetSMSConcat(FALSE, CFW_SIM_0);
    CFW_SMS_MO_INFO info{};
    UINT32 result = 0;
    Bytes octets(141);
    // The values 0 to 140 are all different, so an octet out of place shows up in the comparison.
    for (size_t i = 0; i < octets.size(); ++i) { octets[i] = static_cast<UINT8>(i); }
    Bytes pdu8 = CallerPdu(2, 0x04, 141, octets);
    EXPECT_TRUE(Split(pdu8, info, result).empty());
    EXPECT_EQ(result, SMS_ERR_NEEDS_CONCAT);

    CFW_SetSMSConcat(TRUE, CFW_SIM_0);
    struct Case {
        const char* what;
        UINT8 vpf, dcs;
        size_t septets;       // 7-bit text length, or 0 for `octets`
        std::vector<UINT8> udls;
    };
    // The 7-bit parts get a header of 7 octets, exactly 8 septets, leaving 152 characters each:
    // 304 fills two parts, and 200 gives 152 and 48, the latter with a TP-UDL of 56.
    const Case cases[] = {
        {"141 8-bit octets", 2, 0x04, 0, {140, 13}},
        {"304 characters, 266 octets", 2, 0x00, 304, {160, 160}},
        {"200 characters, no validity period", 0, 0x00, 200, {160, 56}},
        {"200 characters, absolute validity period", 3, 0x00, 200, {160, 56}},
        {"100 characters fit one", 1, 0x00, 100, {100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = Letters(c.septets, 3);
        Bytes data = octets;
        if (c.septets != 0) {
            data.assign((c.septets * 7 + 7) / 8, 0);
            SUL_Encode7Bit(reinterpret_cast<const UINT8*>(text.data()), data.data(), static_cast<UINT16>(c.septets));
        }
        // TP-UDL is one octet, so 304 is written as 48. The expected parts still cover all 304
        // characters, so the split has to follow the 266 octets of data and not this field.
        Bytes pdu = CallerPdu(c.vpf, c.dcs, static_cast<UINT8>(c.septets != 0 ? c.septets : data.size()), data);
        const std::vector<Bytes> bodies = Split(pdu, info, result);
        ASSERT_EQ(result, 0u);
        ASSERT_EQ(bodies.size(), c.udls.size());
        // First octet, TP-MR, TP-DA (5 octets), TP-PID, TP-DCS, then the validity period.
        const size_t udlAt = 9 + (c.vpf == 0 ? 0 : c.vpf == 2 ? 1 : 7);
        std::string joined;
        Bytes joinedOctets;
        for (size_t j = 0; j < bodies.size(); ++j) {
            const Bytes tpdu = TpduOf(bodies[j]);
            EXPECT_EQ(tpdu[8], c.dcs);
            EXPECT_EQ(tpdu[udlAt], c.udls[j]);
            if (bodies.size() == 1) {
                // A PDU that fits goes out unchanged, even its own TP-MR 0x33. Once split, that
                // value becomes the concatenation reference and the parts take the TP-MRs given to
                // the builder.
                EXPECT_EQ(tpdu, Bytes(pdu.begin() + 8, pdu.end()));
                continue;
            }
            EXPECT_EQ(tpdu[1], 0x41 + j);
            const Bytes header = c.dcs == 0 ? Bytes{0x06, 0x08, 0x04, 0x00, 0x33, static_cast<UINT8>(bodies.size()), static_cast<UINT8>(j + 1)}
                                            : Bytes{0x05, 0x00, 0x03, 0x33, static_cast<UINT8>(bodies.size()), static_cast<UINT8>(j + 1)};
            EXPECT_EQ(Bytes(tpdu.begin() + udlAt + 1, tpdu.begin() + udlAt + 1 + header.size()), header);
            if (c.dcs == 0) {
                joined += OsmoText(tpdu, udlAt);
            } else {
                joinedOctets.insert(joinedOctets.end(), tpdu.begin() + udlAt + 7, tpdu.end());
            }
        }
        if (bodies.size() > 1) {
            if (c.dcs == 0) { EXPECT_EQ(joined, text); } else { EXPECT_EQ(joinedOctets, data); }
        }
    }

    // Fields past the PDU's end are refused before anything is read past it.
    for (size_t cut : {1u, 9u, 12u, 17u}) {
        // The cuts end behind the service centre's length octet, the first octet, the address type
        // and TP-DCS in turn.
        Bytes shortPdu(pdu8.begin(), pdu8.begin() + cut);
        Split(shortPdu, info, result);
        EXPECT_EQ(result, SMS_ERR_PDU_INVALID) << cut;
    }
}

TEST(SmsPduClass, EveryHeaderElementIsExaminedInTurn)
{
    struct Case {
        Bytes header;   // behind TP-UDHL
        UINT8 cls;
        BOOL concat;    // the SIM's flag after CFW_GetPduUDHI
    };
    // The second row hides the concatenation element behind a port element, so looking at the
    // first element alone would miss it. In the last row the element claims 9 octets where one
    // remains, and the walk must end there without a match.
    const Case cases[] = {
        {{0x00, 0x03, 0x2A, 0x02, 0x01}, SMS_PDU_CLASS_CONCAT, TRUE},
        {{0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0, 0x08, 0x04, 0x12, 0x34, 0x02, 0x01}, SMS_PDU_CLASS_CONCAT, TRUE},
        {{0x70, 0x00, 0x00}, SMS_PDU_CLASS_SECURED, FALSE},
        {{0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0}, SMS_PDU_CLASS_OTHER, FALSE},
        {{0x05, 0x09, 0x0B}, SMS_PDU_CLASS_OTHER, FALSE},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that a TRUE afterwards can come only from this row's header.
        CFW_SetSMSConcat(FALSE, CFW_SIM_1);
        Bytes ud = {static_cast<UINT8>(c.header.size())};
        ud.insert(ud.end(), c.header.begin(), c.header.end());
        ud.push_back(0x41);
        Bytes pdu = CallerPdu(2, 0x04, static_cast<UINT8>(ud.size()), ud);
        // CallerPdu leaves the header bit clear; octet 8 is the TPDU's first, behind the 8 octets
        // of the service centre.
        pdu[8] |= 0x40;
        CFW_SMS_MO_INFO info{};
        info.pData = pdu.data();
        info.nDataSize = static_cast<UINT16>(pdu.size());
        EXPECT_EQ(CFW_TypeOfSMS(&info), c.cls) << HexOctets(c.header.data(), static_cast<int>(c.header.size()));
        CFW_GetPduUDHI(&info, CFW_SIM_1);
        EXPECT_EQ(CFW_GetSMSConcat(CFW_SIM_1), c.concat);
    }
    EXPECT_EQ(CFW_SetSMSConcat(TRUE, 2), SMS_ERR_BAD_SIM_INDEX);
}
