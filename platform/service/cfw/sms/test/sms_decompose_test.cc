// The decoders of stored records: the corpus rows (with tshark's reading of them), header
// elements behind others, the status rules, PDU records, and damaged records in a seeded loop.
#include <gtest/gtest.h>

#include <random>
#include <string>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

#include "cfw_fixture.h"
#include "cfw_sms_pdu.h"
#include "sms_params.h"
#include "sul.h"

using sms_test::Bytes;
using sms_test::FromHex;

namespace {

// Feeds stored records to the decoders and checks the result code, the stored status, the kind of
// record returned and its contents. StoredRecord wraps a TPDU as it lies in the store, and Decode
// asks for the variant with header fields, copies address and text out and frees the node. A
// result of zero does not promise a record, so the tests look at result and node separately.
// Expected texts come from fixed rows or are confirmed by libosmocore first, and a seeded loop of
// random records closes the set.
class SmsDecompose : public cfw_test::CfwTest {};

// A module-store sized record: SIM status byte, SC +447785016005, the TPDU, erased filler.
Bytes StoredRecord(UINT8 simStatus, const Bytes& tpdu)
{
    Bytes r = {simStatus, 0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50};
    r.insert(r.end(), tpdu.begin(), tpdu.end());
    // The filler matters to the truncated rows: a field that lies beyond the TPDU reads as 0xFF.
    // The eight zero octets that follow lie outside the record proper.
    r.resize(SMS_RECORD_SIZE, 0xFF);
    r.resize(SMS_RECORD_SIZE + 8, 0x00);
    return r;
}

// The flag for a record stands apart from the result because the decoder can succeed and still
// return none. Address and text stay empty in that case.
struct DecodedText {
    UINT32 result = 0;
    bool record = false;
    std::string address;
    std::string text;
    CFW_SMS_MULTIPART_INFO multipart{};
    UINT8 status = 0;
};

// Decodes `r` as a text record with header fields (received or outgoing by its TPDU).
DecodedText Decode(Bytes r, bool submit)
{
    // The record was taken by value, so the decoder works through its non-const pointer on a
    // private copy.
    DecodedText t;
    UINT32 node = 0;
    t.result = sms_tool_DecomposePDU(r.data(), submit ? 4 : 2, &node, &t.status, &t.multipart);
    if (node == 0) { return t; }
    t.record = true;
    // The node's address is returned as a 32-bit integer and has to be widened before it can
    // become a pointer.
    auto* n = reinterpret_cast<CFW_SMS_NODE*>(static_cast<uintptr_t>(node));
    // Zeroed beforehand, so the converted digits are a terminated string when the address is read
    // from it below.
    UINT8 ascii[48] = {};
    if (submit) {
        const auto* rec = static_cast<CFW_SMS_TXT_SUBMITTED_WITH_HRD_INFO*>(n->pNode);
        SUL_GsmBcdToAscii(rec->da, rec->da_size, ascii);
        t.text.assign(rec->data, rec->data + rec->length);
    } else {
        const auto* rec = static_cast<CFW_SMS_TXT_DELIVERED_WITH_HRD_INFO*>(n->pNode);
        SUL_GsmBcdToAscii(rec->oa, rec->oa_size, ascii);
        t.text.assign(rec->data, rec->data + rec->length);
        // This is not the TPDU's own first octet: rows that begin with 0x04 or 0x44 are also
        // expected to give 17. The 145 is 0x91, the service centre's type octet that StoredRecord
        // writes.
        EXPECT_EQ(rec->fo, 17);
        EXPECT_EQ(rec->tosca, 145);
    }
    t.address = reinterpret_cast<char*>(ascii);
    // One free of the node ends its use, and pNode is not freed separately. Text and digits must
    // have been copied out before this point.
    CSW_Free(n);
    return t;
}

// The septet count is the full TP-UDL, header septets included; with the header flag set, the
// header and its fill bits are left out of the returned text.
std::string OsmoUserDataText(const Bytes& ud, UINT8 septets, bool header)
{
    char text[200] = {};
    gsm_7bit_decode_n_hdr(text, sizeof text, ud.data(), septets, header);
    return text;
}

}  // namespace

TEST_F(SmsDecompose, CorpusRowsReadAsTsharkReadsThem)
{
    struct Row {
        const char* id;
        UINT8 simStatus;
        bool submit;
        const char* hex;
        const char* address;   // tshark's gsm_sms.tp-oa / tp-da; "" for a row that must be refused
        const char* text;      // tshark's gsm_sms.sms_text
    };
    // Address digits are stored with their nibbles swapped: 33 06 00 00 00 f0 with a length of 11
    // reads 33600000000, the f being padding. TPD-008 stops after TP-DCS, so its TP-UDL comes from
    // the filler as 255 and the row has to be refused.
    const Row rows[] = {
        {"TPD-001", 0x03, false, "040b913306000000f000007101911172758004d4f29c0e", "33600000000", "Test"},
        {"TPD-002", 0x01, false,
         "0005802443f2000007101000000000445079da1e1ee7416937485e9ea7c965373d1d6683c270383b3d0ed3d36ff71c949e83c22072799e"
         "9687c5ec32a81d96afcbf4b4fb0c7ac3e9e9b7db05",
         "42342", "Privacy in residential applications is a desirable marketing option."},
        {"TPD-005", 0x03, false, "040491361900005150713220052308c8303a8c0ea3c3", "6391", "Hahahaha"},
        {"TPD-007", 0x03, false, "0404913619", "", ""},
        {"TPD-008", 0x03, false, "040491361900", "", ""},
        {"TPD-011", 0x03, false, "0242049136195150713220052351408132200542ab0189", "", ""},
        {"TPD-026", 0x03, false, "03", "", ""},
        {"TPD-041", 0x07, true, "01840a816000000000000004d4f29c0e", "0600000000", "Test"},
        {"TPD-042", 0x05, true, "210c0f8100945187867846f5000009ccb7bd0ccabfeb20", "004915786887645", "Love you "},
        {"TPD-043", 0x07, true, "012304913619340008c8303a8c0ea3c3", "6391", "Hahahaha"},
        {"TPD-047", 0x07, true, "012304913619", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        Run([&] {
            const DecodedText t = Decode(StoredRecord(row.simStatus, FromHex(row.hex)), row.submit);
            // An empty address marks a row to be refused, which needs both an error result and no
            // node, so that nothing is left to free.
            if (*row.address == 0) {
                EXPECT_NE(t.result, 0u);
                EXPECT_FALSE(t.record);
                return;
            }
            ASSERT_EQ(t.result, 0u);
            EXPECT_EQ(t.address, row.address);
            EXPECT_EQ(t.text, row.text);
        });
    }
}

TEST_F(SmsDecompose, HeadersGiveTheirPartAndTheTextBehindThem)
{
    const std::string text = "Concatenated message behind a port element";
    struct Case {
        const char* what;
        UINT8 dcs;
        Bytes header;   // TP-UDHL and the elements
        CFW_SMS_MULTIPART_INFO multipart;
    };
    // Only the low octet of a 16-bit reference is kept, so 0x1234 gives 0x34. With ports alone,
    // count and current are 0 while the id is 4, so it is the count, not the id, that tells
    // whether a message has parts.
    const Case cases[] = {
        {"8-bit reference", 0x00, {0x05, 0x00, 0x03, 0x2A, 0x03, 0x02}, {0x2A, 3, 2}},
        {"16-bit reference", 0x04, {0x06, 0x08, 0x04, 0x12, 0x34, 0x02, 0x01}, {0x34, 2, 1}},
        {"ports, then the 8-bit reference (h = 11)", 0x00,
         {0x0B, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0, 0x00, 0x03, 0x2A, 0x02, 0x01}, {0x2A, 2, 1}},
        {"class 1, normalised", 0x11, {0x05, 0x00, 0x03, 0x07, 0x02, 0x02}, {0x07, 2, 2}},
        {"ports only", 0x00, {0x04, 0x04, 0x02, 0x0B, 0x84}, {0x04, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Coding 0x11 is a 7-bit one as well, so the 8-bit row is the single exception.
        const bool seven = c.dcs != 0x04;
        Bytes ud = c.header;
        UINT8 udl = 0;
        if (seven) {
            // The text starts on the first septet boundary behind the header.
            const size_t fill = (7 - (c.header.size() * 8) % 7) % 7;
            // Six header octets are 48 bits, and one fill bit makes 49, or 7 septets. Twelve
            // octets are 96 bits, and two fill bits make 98, or 14 septets.
            const UINT16 headerSeptets = static_cast<UINT16>((c.header.size() * 8 + fill) / 7);
            // Zero septets hold the header's place while the text is packed behind them. The
            // header is copied over them only after packing, and since the text starts at or
            // beyond the header's last bit, no character is overwritten.
            Bytes septets(headerSeptets, 0);
            septets.insert(septets.end(), text.begin(), text.end());
            Bytes packed(septets.size());
            packed.resize(SUL_Encode7Bit(septets.data(), packed.data(), static_cast<UINT16>(septets.size())));
            std::copy(c.header.begin(), c.header.end(), packed.begin());
            ud = packed;
            // For 7-bit data the length counts septets with the header: 7 + 42 = 49 for the first
            // row. The 8-bit branch counts octets instead.
            udl = static_cast<UINT8>(septets.size());
            // Checks the packing done here against libosmocore first, so that a later mismatch
            // points to the decoder and not to the test's own data.
            ASSERT_EQ(OsmoUserDataText(ud, udl, true), text);
        } else {
            ud.insert(ud.end(), text.begin(), text.end());
            udl = static_cast<UINT8>(ud.size());
        }
        // The first octet 0x44 is a DELIVER with the header bit 0x40 set; without that bit the
        // header would be read as text.
        Bytes tpdu = {0x44, 0x04, 0x91, 0x36, 0x19, 0x00, c.dcs, 0x90, 0x30, 0x70, 0x80, 0x50, 0x20, 0x29, udl};
        tpdu.insert(tpdu.end(), ud.begin(), ud.end());
        Run([&] {
            const DecodedText t = Decode(StoredRecord(0x03, tpdu), false);
            ASSERT_EQ(t.result, 0u);
            EXPECT_EQ(t.text, text);
            EXPECT_EQ(t.status, CFW_SMS_STORED_STATUS_UNREAD);
            EXPECT_EQ(t.multipart.id, c.multipart.id);
            EXPECT_EQ(t.multipart.count, c.multipart.count);
            EXPECT_EQ(t.multipart.current, c.multipart.current);
        });
    }
}

TEST_F(SmsDecompose, StatusDcsAndLengthRules)
{
    const std::string deliver = "040491361900005150713220052308c8303a8c0ea3c3";
    const std::string submit = "012304913619340008c8303a8c0ea3c3";
    struct Case {
        const char* what;
        UINT8 simStatus;
        std::string hex;
        UINT8 nType;
        UINT32 result;
        bool record;
    };
    // The status conflicts end differently: a received type asked of a sent record succeeds
    // without a record, while an outgoing type asked of a read one is refused. A TP-UDL of 0xa1 is
    // 161 septets, one above the limit. In the row with the long header, TP-UDL is 2 while the
    // header claims 5 octets, and a record is still returned.
    const Case cases[] = {
        {"received message asked with header fields while sent", 0x05, deliver, 2, 0, false},
        {"outgoing message marked read", 0x01, submit, 3, SMS_CODER_REFUSED, false},
        {"class 0, reserved alphabet", 0x03, "040491361900" "1c" "5150713220052308c8303a8c0ea3c3", 1, SMS_CODER_REFUSED, false},
        {"status report", 0x03, "0242049136195150713220052351408132200542ab0189", 1, SMS_CODER_REFUSED, false},
        {"7-bit TP-UDL 161 in an outgoing record", 0x07, "0123049136193400a1c8", 4, SMS_ERR_UDL_TOO_LONG, false},
        {"header longer than the data", 0x03, "440491361900045150713220052302" "05000301", 2, 0, true},
        {"status only", 0x03, deliver, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            Bytes r = StoredRecord(c.simStatus, FromHex(c.hex));
            UINT32 node = 0;
            UINT8 status = 0;
            // No multipart info is passed here, so the decoder has to accept a null pointer for
            // it.
            EXPECT_EQ(sms_tool_DecomposePDU(r.data(), c.nType, &node, &status, nullptr), c.result);
            EXPECT_EQ(node != 0, c.record);
            // The status is expected in each row, refused ones included, so it must be set before
            // any refusal returns.
            EXPECT_EQ(status, sms_tool_StatusFromSim(c.simStatus));
            if (node != 0) { CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(node))); }
        });
    }
}

TEST_F(SmsDecompose, RecordKindsFollowFormatShowAndStatus)
{
    struct Case {
        UINT8 format, show, status;
        UINT16 storage;
        UINT8 simStatus;
        const char* hex;
        UINT8 kind;
        bool record;
    };
    const char* deliver = "040491361900005150713220052308c8303a8c0ea3c3";
    const char* submit = "012304913619340008c8303a8c0ea3c3";
    // Format 0 asks for the raw PDU and format 1 for text, where show picks the variant with
    // header fields. The last two rows return success without a record, so a caller has to test
    // the node and not the result.
    const Case cases[] = {
        {1, 0, 1, 2, 0x03, deliver, SMS_KIND_TXT_DELIVERED_NO_HRD, true},
        {1, 1, 2, 2, 0x01, deliver, SMS_KIND_TXT_DELIVERED_WITH_HRD, true},
        {1, 0, 4, 1, 0x07, submit, SMS_KIND_TXT_SUBMITTED_NO_HRD, true},
        {1, 1, 8, 1, 0x05, submit, SMS_KIND_TXT_SUBMITTED_WITH_HRD, true},
        {0, 0, 1, 2, 0x03, deliver, SMS_KIND_PDU, true},
        {0, 0, 1, 4, 0x03, deliver, 0xEE, false},
        {1, 0, 32, 2, 0x15, submit, 0xEE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.format) << int(c.show) << " " << int(c.status));
        Run([&] {
            Bytes r = StoredRecord(c.simStatus, FromHex(c.hex));
            UINT8 kind = 0xEE;
            UINT32 node = 0;
            CFW_SMS_MULTIPART_INFO multipart{};
            EXPECT_EQ(sms_mo_Parse_PDU(c.format, c.show, c.status, c.storage, r.data(), &kind, &node, &multipart), 0u);
            EXPECT_EQ(node != 0, c.record);
            // The kind has a meaning only beside a record, so it is left unchecked in the rows
            // that return none.
            if (c.record) { EXPECT_EQ(kind, c.kind); }
            if (node == 0) { return; }
            auto* n = reinterpret_cast<CFW_SMS_NODE*>(static_cast<uintptr_t>(node));
            if (kind == SMS_KIND_PDU) {
                const auto* pdu = static_cast<CFW_SMS_PDU_INFO*>(n->pNode);
                // SC length octet, 7 SC octets, 15 TPDU octets through TP-UDL, 7 octets of 8 septets.
                EXPECT_EQ(pdu->nDataSize, 30);
                // This length is in octets although the TPDU counts septets: 8 septets are 56
                // bits, or 7 octets.
                EXPECT_EQ(pdu->nTpUdl, 7);
                EXPECT_EQ(pdu->nStatus, CFW_SMS_STORED_STATUS_UNREAD);
                // The copy starts at the service centre's length octet, so the SIM status octet in
                // front of it is not part of the PDU.
                EXPECT_EQ(Bytes(pdu->pData, pdu->pData + pdu->nDataSize), Bytes(r.begin() + 1, r.begin() + 31));
            }
            CSW_Free(n);
        });
    }
}

TEST_F(SmsDecompose, DamagedRecordsEndInAResultNeverOutside)
{
    // The fixed seed gives the same records on each run, so a failure can be repeated.
    std::mt19937 rng(52);
    Run([&] {
        for (int i = 0; i < 3000; ++i) {
            Bytes r(SMS_RECORD_SIZE + 8);
            for (auto& b : r) { b = static_cast<UINT8>(rng()); }
            // Mostly plausible heads, so that the walk reaches the user data and its header.
            r[0] = static_cast<UINT8>(i % 2 == 0 ? 0x03 : 0x07);
            // Lengths of 0 to 23 keep the service centre field inside the record, and the random
            // octets behind it are then walked as a TPDU.
            r[1] = static_cast<UINT8>(rng() % 24);
            // Each record is decoded under all five types, so received types also meet records
            // marked outgoing and the other way round.
            for (UINT8 nType : {1, 2, 3, 4, 8}) {
                UINT32 node = 0;
                UINT8 status = 0;
                CFW_SMS_MULTIPART_INFO multipart{};
                const UINT32 result = sms_tool_DecomposePDU(r.data(), nType, &node, &status, &multipart);
                // Random data may decode, but any other code means that a refusal took an
                // unexpected path.
                EXPECT_TRUE(result == 0 || result == SMS_CODER_REFUSED || result == SMS_ERR_UDL_TOO_LONG) << result;
                // Freed on each pass, whatever the result, because 3000 records under five types
                // make 15000 decodes within a single Run.
                if (node != 0) { CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(node))); }
            }
        }
    });
}
