// The decoders of stored-message records: the framework status, a text record with or without
// header fields, or a PDU record, each behind a message node in one allocation. Every field is
// read through a bounded reader over the record, so a damaged record ends in a refusal.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "cfw_sms_pdu.h"
#include "cos.h"
#include "sms_internal.h"
#include "sul.h"

namespace {

// Turns one stored record into a heap block the caller owns, whose address leaves as a 32-bit
// value. sms_tool_DecomposePDU maps the status octet, lets ReadFields walk the record into a
// Decoded, normalises the coding scheme and has DecodeUserData strip the header and unpack the
// text; BuildText or BuildPdu then fills the block that NewNode lays out. The spans in Decoded
// point into the caller's record, so it must stay in place until the block is built.
// sms_mo_Parse_PDU sits in front and picks the decoder type from format and status.
constexpr UINT8 kMaxScOctets = 21;
constexpr UINT8 kMaxAddressDigits = 42;
constexpr UINT16 kMaxSeptets = 160;
constexpr UINT16 kMaxOctets = 140;
constexpr UINT8 kFoReported = 17;
constexpr size_t kModuleTimeOffset = SMS_RECORD_SIZE;

class Reader {
public:
    explicit Reader(std::span<const UINT8> in) : in_(in) {}
    // Past the end it returns 0 and latches ok_ to false, so a run of reads needs a single check
    // of Ok() at its end.
    UINT8 U8()
    {
        if (pos_ < in_.size()) { return in_[pos_++]; }
        ok_ = false;
        return 0;
    }
    std::span<const UINT8> Take(size_t n)
    {
        // Compares with what is left, a subtraction that cannot wrap because pos_ never exceeds
        // the size. A refused take leaves pos_ where it was.
        if (n > in_.size() - pos_) {
            ok_ = false;
            return {};
        }
        const auto s = in_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::span<const UINT8> Rest() const { return in_.subspan(pos_); }
    size_t Pos() const { return pos_; }
    bool Ok() const { return ok_; }

private:
    std::span<const UINT8> in_;
    size_t pos_ = 0;
    bool ok_ = true;
};

struct Address {
    UINT8 digits = 0;
    UINT8 type = 0;
    std::span<const UINT8> bcd;
};

bool ReadAddress(Reader& r, Address& a)
{
    a.digits = r.U8();
    a.type = r.U8();
    if (a.digits > kMaxAddressDigits) { return false; }
    // Two digits share an octet and an odd count rounds up: 11 digits take 6 octets.
    a.bcd = r.Take((a.digits + 1u) / 2u);
    return r.Ok();
}

// What a stored record holds, decoded.
struct Decoded {
    bool submit = false;
    UINT8 fo = 0;
    std::span<const UINT8> sc;   // TON/NPI, then digits
    Address address;
    UINT8 pid = 0;
    UINT8 dcs = 0;               // normalised
    UINT8 vp = 0;
    TM_SMS_TIME_STAMP scts{};
    UINT8 udl = 0;
    size_t udlPos = 0;           // offset of TP-UDL in the record
    std::span<const UINT8> ud;   // the user-data octets inside the record
    UINT16 length = 0;
    UINT8 text[kMaxSeptets] = {};
};

bool IsSevenBit(UINT8 normalisedDcs) { return (normalisedDcs & 0x2C) == 0; }
// Moves bits 2-3 down to bits 0-1 and bit 5 to bit 4: 0x04 gives 1, 0x08 gives 2, 0x20 gives 0x10.
UINT8 DcsCode(UINT8 normalisedDcs) { return static_cast<UINT8>(((normalisedDcs >> 2) & 3) | ((normalisedDcs & 0x20) >> 1)); }

// Expects d.dcs in its normalised form and fills d.text and d.length. A null multipart is allowed;
// otherwise it is written only when a header is flagged and fits inside the user data.
UINT32 DecodeUserData(Decoded& d, CFW_SMS_MULTIPART_INFO* multipart)
{
    const bool seven = IsSevenBit(d.dcs);
    if (seven && d.udl > kMaxSeptets) { return d.submit ? SMS_ERR_UDL_TOO_LONG : SMS_CODER_REFUSED; }
    // TP-UDL counts septets for 7-bit text, so 10 septets need 77 / 8 = 9 octets.
    const size_t octets = seven ? (d.udl * 7u + 7u) / 8u : d.udl;
    const auto ud = d.ud.first(std::min(octets, d.ud.size()));
    size_t skipOctets = 0;
    UINT16 skipSeptets = 0;
    if ((d.fo & 0x40) != 0 && !ud.empty()) {
        const UINT8 h = ud[0];
        // A header longer than the user data counts as taking all of it, which leaves an empty
        // text and multipart untouched.
        if (h + 1u > ud.size()) {
            skipOctets = ud.size();
            skipSeptets = d.udl;
        } else {
            const auto info = cfw_sms::ReadHeader(ud.subspan(1, h));
            // The reference keeps its low 8 bits, so 0x1234 is reported as 0x34. Without a
            // concatenation element the count is 0 and the first element's identifier stands in
            // for the reference.
            if (multipart != nullptr) {
                *multipart = info.concat ? CFW_SMS_MULTIPART_INFO{static_cast<UINT8>(info.reference), info.count, info.current}
                                         : CFW_SMS_MULTIPART_INFO{info.firstIei, 0, 0};
            }
            skipOctets = h + 1u;
            // Text resumes on a septet boundary: a header of 5 octets plus its length octet is 48
            // bits and costs 7 septets. The cap at TP-UDL keeps the skip inside the message.
            skipSeptets = std::min<UINT16>(cfw_sms::HeaderSeptets(h), d.udl);
        }
    }
    if (seven) {
        // TP-UDL is at most 160 here: 140 octets unpack to 160 septets.
        UINT8 septets[kMaxSeptets] = {};
        // Seven octets can unpack to 8 septets where only 7 were sent; the minimum with TP-UDL
        // drops the one made of fill bits.
        const UINT16 got = std::min<UINT16>(SUL_Decode7Bit(ud.data(), septets, static_cast<UINT16>(ud.size())), d.udl);
        static_assert((kMaxSeptets * 7 + 7) / 8 * 8 / 7 <= kMaxSeptets);
        d.length = got > skipSeptets ? static_cast<UINT16>(got - skipSeptets) : 0;
        std::memcpy(d.text, septets + skipSeptets, d.length);
    } else {
        d.length = static_cast<UINT16>(ud.size() - skipOctets);
        if (d.length > kMaxOctets) { return SMS_CODER_REFUSED; }
        std::memcpy(d.text, ud.data() + skipOctets, d.length);
    }
    return 0;
}

// Fields of a record up to its user data. 0 or a refusal.
UINT32 ReadFields(std::span<const UINT8> record, UINT8 status, Decoded& d)
{
    // The fields have no tags, so each must be consumed in this order even when its value is not
    // kept; a missed one would shift all that follow.
    Reader r(record);
    r.U8();   // status
    const UINT8 scCount = r.U8();
    if (scCount > kMaxScOctets) { return SMS_CODER_REFUSED; }
    d.sc = r.Take(scCount);
    d.fo = r.U8();
    if ((d.fo & 0x02) != 0) { return SMS_CODER_REFUSED; }
    d.submit = (d.fo & 0x03) == 1;
    if (d.submit && (status == CFW_SMS_STORED_STATUS_READ || status == CFW_SMS_STORED_STATUS_UNREAD)) {
        return SMS_CODER_REFUSED;
    }
    if (d.submit) { r.U8(); }
    if (!ReadAddress(r, d.address)) { return SMS_CODER_REFUSED; }
    d.pid = r.U8();
    d.dcs = r.U8();
    if (d.submit) {
        const UINT8 vpOctets = cfw_sms::ValidityOctets(d.fo);
        const auto vp = r.Take(vpOctets);
        // Only the one-octet relative form is kept; a 7-octet form is consumed and leaves vp at 0.
        d.vp = vpOctets == 1 && !vp.empty() ? vp[0] : 0;
    } else {
        const auto scts = r.Take(7);
        if (!scts.empty()) { sms_mt_SerializeTime(&d.scts, scts.data()); }
    }
    d.udlPos = r.Pos();
    d.udl = r.U8();
    d.ud = r.Rest();
    // Covers the short reads above at once; until here their zero or empty results stand in for
    // the missing fields.
    return r.Ok() ? 0 : SMS_CODER_REFUSED;
}

template <typename Rec>
constexpr size_t DataOffset()
{
    if constexpr (requires(Rec r) { r.pData; }) {
        return offsetof(Rec, pData);
    } else {
        return offsetof(Rec, data);
    }
}

// Lays out node, record and text in one block, so freeing the node frees all three. On failure it
// returns null and leaves *out as it was.
template <typename Rec>
Rec* NewNode(UINT16 textLength, UINT32* out)
{
    // The extra octet, zeroed with the rest, ends the text: 10 octets of text reserve 11 behind
    // the record's fixed part.
    const size_t size = sizeof(CFW_SMS_NODE) + DataOffset<Rec>() + textLength + 1;
    auto* block = static_cast<UINT8*>(CSW_Malloc(static_cast<UINT32>(size)));
    if (block == nullptr) { return nullptr; }
    std::memset(block, 0, size);
    auto* node = reinterpret_cast<CFW_SMS_NODE*>(block);
    auto* rec = reinterpret_cast<Rec*>(block + sizeof(CFW_SMS_NODE));
    node->pNode = rec;
    *out = static_cast<UINT32>(reinterpret_cast<uintptr_t>(node));
    return rec;
}

void CopyAddress(const Address& a, UINT8* digits, UINT8* size)
{
    *size = static_cast<UINT8>(a.bcd.size());
    std::memcpy(digits, a.bcd.data(), a.bcd.size());
}

void CopyScAddress(const Decoded& d, UINT8* sca, UINT8* size, UINT8* type)
{
    if (d.sc.empty()) { return; }
    *type = _GetRealTOOA(d.sc[0]);
    *size = static_cast<UINT8>(d.sc.size() - 1);
    std::memcpy(sca, d.sc.data() + 1, d.sc.size() - 1);
}

UINT32 BuildText(UINT8 nType, const Decoded& d, UINT8 status, std::span<const UINT8> record, UINT32* out)
{
    switch (nType) {
    case 1: {
        auto* rec = NewNode<CFW_SMS_TXT_DELIVERED_NO_HRD_INFO>(d.length, out);
        if (rec == nullptr) { return SMS_CODER_NO_MEMORY; }
        CopyAddress(d.address, rec->oa, &rec->oa_size);
        rec->scts = d.scts;
        rec->stat = status;
        rec->length = d.length;
        std::memcpy(rec->data, d.text, d.length);
        return 0;
    }
    case 2: {
        auto* rec = NewNode<CFW_SMS_TXT_DELIVERED_WITH_HRD_INFO>(d.length, out);
        if (rec == nullptr) { return SMS_CODER_NO_MEMORY; }
        CopyAddress(d.address, rec->oa, &rec->oa_size);
        CopyScAddress(d, rec->sca, &rec->sca_size, &rec->tosca);
        rec->scts = d.scts;
        rec->tooa = _GetRealTOOA(d.address.type);
        rec->stat = status;
        rec->fo = kFoReported;
        rec->pid = d.pid;
        rec->dcs = DcsCode(d.dcs);
        rec->length = d.length;
        std::memcpy(rec->data, d.text, d.length);
        return 0;
    }
    case 3: {
        auto* rec = NewNode<CFW_SMS_TXT_SUBMITTED_NO_HRD_INFO>(d.length, out);
        if (rec == nullptr) { return SMS_CODER_NO_MEMORY; }
        CopyAddress(d.address, rec->da, &rec->da_size);
        rec->stat = status;
        rec->length = d.length;
        std::memcpy(rec->data, d.text, d.length);
        return 0;
    }
    default: {
        auto* rec = NewNode<CFW_SMS_TXT_SUBMITTED_WITH_HRD_INFO>(d.length, out);
        if (rec == nullptr) { return SMS_CODER_NO_MEMORY; }
        CopyAddress(d.address, rec->da, &rec->da_size);
        CopyScAddress(d, rec->sca, &rec->sca_size, &rec->tosca);
        rec->toda = _GetRealTOOA(d.address.type);
        rec->stat = status;
        rec->fo = kFoReported;
        rec->pid = d.pid;
        rec->dcs = DcsCode(d.dcs);
        rec->vp = d.vp;
        rec->length = d.length;
        // The storing time lies behind the card-sized record, so this needs the 184-octet span
        // that only nType 4 gets.
        if (record.size() >= kModuleTimeOffset + 4) { std::memcpy(&rec->nTime, &record[kModuleTimeOffset], 4); }
        std::memcpy(rec->data, d.text, d.length);
        return 0;
    }
    }
}

UINT32 BuildPdu(const Decoded& d, UINT8 status, std::span<const UINT8> record, UINT32* out)
{
    const bool septets = IsSevenBit(d.dcs);
    const UINT16 octets = static_cast<UINT16>(septets ? (d.udl * 7u + 7u) / 8u : d.udl);
    if (d.submit ? octets > kMaxOctets : d.udl > kMaxSeptets) { return SMS_CODER_REFUSED; }
    // From the SC-address length octet through the user data, never past the record.
    const size_t size = std::min<size_t>(d.udlPos + octets, record.size() - 1);
    auto* rec = NewNode<CFW_SMS_PDU_INFO>(static_cast<UINT16>(size), out);
    if (rec == nullptr) { return SMS_CODER_NO_MEMORY; }
    rec->nTpUdl = octets;
    rec->nDataSize = static_cast<UINT16>(size);
    rec->nStatus = status;
    // Starts behind the status octet. With TP-UDL at offset 20 and 9 octets of data the size is
    // 29, covering record[1] to record[29].
    std::memcpy(rec->pData, &record[1], size);
    return 0;
}

}  // namespace

extern "C" UINT32 sms_mt_UncompressedDataDecode(UINT8 nAlphabet, UINT8 nTP_UDL, const UINT8* pInputData,
                                                UINT8** pOutputData, UINT16* pDestUDL)
{
    if (nTP_UDL == 0) { return SMS_CODER_REFUSED; }
    // Unpacking grows the text by 8/7, so twice the input is ample: 140 octets give 160 septets
    // and reserve 280. The caller owns the buffer.
    const UINT32 size = nAlphabet == 0 ? 2u * nTP_UDL : nTP_UDL;
    auto* out = static_cast<UINT8*>(CSW_Malloc(size));
    if (out == nullptr) { return SMS_CODER_NO_MEMORY; }
    std::memset(out, 0, size);
    if (nAlphabet == 0) {
        *pDestUDL = static_cast<UINT8>(SUL_Decode7Bit(pInputData, out, nTP_UDL));
    } else {
        if (nAlphabet != 3) { std::memcpy(out, pInputData, nTP_UDL); }
        *pDestUDL = nTP_UDL;
    }
    *pOutputData = out;
    return 0;
}

// A module-store record (184 octets) may be passed for nType 4: its storing time is read at 176.
extern "C" UINT32 sms_tool_DecomposePDU(PVOID pInData, UINT8 nType, UINT32* pOutData, UINT8* pSMSStatus,
                                        CFW_SMS_MULTIPART_INFO* pLongerMsg)
{
    if (pInData == nullptr || pSMSStatus == nullptr) { return SMS_CODER_REFUSED; }
    // With nType 4 the caller's buffer must hold 184 octets; for the other types 176 are enough.
    const std::span<const UINT8> record(static_cast<const UINT8*>(pInData), nType == 4 ? SMS_RECORD_SIZE + 8 : SMS_RECORD_SIZE);
    // Set before anything can refuse the content, so the status reaches the caller even when
    // decoding fails.
    const UINT8 status = sms_tool_StatusFromSim(record[0]);
    *pSMSStatus = status;
    if (pLongerMsg != nullptr) { *pLongerMsg = {}; }
    if (nType == 0 || pOutData == nullptr) { return 0; }
    *pOutData = 0;
    const bool wantsSubmit = nType == 3 || nType == 4;
    if (nType != 8 && (nType < 1 || nType > 4)) { return SMS_CODER_REFUSED; }

    Decoded d;
    if (const UINT32 r = ReadFields(record.first(SMS_RECORD_SIZE), status, d); r != 0) { return r; }
    const bool received = status == CFW_SMS_STORED_STATUS_READ || status == CFW_SMS_STORED_STATUS_UNREAD;
    // Ends in success with *pOutData at 0, so a caller must test the output as well as the result.
    if (nType == 2 && !received) { return 0; }
    if (nType != 8 && d.submit != wantsSubmit) { return SMS_CODER_REFUSED; }
    UINT8 dcs = d.dcs;
    const bool shown = sms_tool_CheckDcs(&dcs) == 0;
    // A refused scheme is replaced by 0x04, which makes TP-UDL count octets, and a refusal by
    // DecodeUserData is ignored because BuildPdu does its own length check.
    if (nType == 8) {
        // A PDU record needs no text; the header still gives the concatenation information.
        d.dcs = shown ? dcs : 0x04;
        (void)DecodeUserData(d, pLongerMsg);
        return BuildPdu(d, status, record.first(SMS_RECORD_SIZE), pOutData);
    }
    if (!shown) { return SMS_CODER_REFUSED; }
    d.dcs = dcs;
    if (const UINT32 r = DecodeUserData(d, pLongerMsg); r != 0) { return r; }
    return BuildText(nType, d, status, record, pOutData);
}

extern "C" UINT32 sms_mo_Parse_PDU(UINT8 nFormat, UINT8 nShow, UINT8 nStatus, UINT16 nStorage, PVOID pNode,
                                   UINT8* pType, UINT32* pDecomposeOutData, CFW_SMS_MULTIPART_INFO* pLongerMsg)
{
    if (pType == nullptr || pDecomposeOutData == nullptr) { return SMS_CODER_REFUSED; }
    *pDecomposeOutData = 0;
    const bool received = nStatus == CFW_SMS_STORED_STATUS_READ || nStatus == CFW_SMS_STORED_STATUS_UNREAD;
    const bool sent = nStatus == CFW_SMS_STORED_STATUS_UNSENT || nStatus == CFW_SMS_STORED_STATUS_SENT_NOT_SR_REQ ||
                      nStatus == CFW_SMS_STORED_STATUS_SENT_SR_REQ_NOT_RECV ||
                      nStatus == CFW_SMS_STORED_STATUS_SENT_SR_REQ_RECV_STORE;
    UINT8 decoderType = 0;
    if (nFormat == 1 && (received || sent)) {
        // Received gives 1 or 2 and sent 3 or 4, the even one with header fields; a sent message
        // with nShow set gives 4 and *pType 3.
        decoderType = static_cast<UINT8>((received ? 1 : 3) + (nShow != 0 ? 1 : 0));
        *pType = static_cast<UINT8>(decoderType - 1);
    } else if (nFormat == 0 && (nStorage == 1 || nStorage == 2)) {
        decoderType = 8;
        *pType = SMS_KIND_PDU;
    } else {
        // Other combinations count as success with no output and leave *pType as it was.
        return 0;
    }
    UINT8 status = 0;
    return sms_tool_DecomposePDU(pNode, decoderType, pDecomposeOutData, &status, pLongerMsg);
}
