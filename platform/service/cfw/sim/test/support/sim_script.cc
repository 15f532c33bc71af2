/*
 * Plays the card's side of the SIM exchange. ScriptedCard walks the requests in cfw_test::Stack()
 * with the cursor next_, builds each confirmation from its file map and scripted status words, and
 * delivers it through cfw_test::FromStack, which may cause further requests for the same loop. The
 * Gsm and Usim builders encode file statuses, and GsmCard and UsimCard combine them into cards
 * whose fields a test can change before Boot. Shell() is one list for the whole process, so
 * ListenAsShell empties it before registering the recorder.
 */
#include "sim_script.h"

#include <algorithm>
#include <cstring>

#include "cfw_events.h"
#include "cfw_notify.h"

namespace sim_test {
namespace {

using cfw_test::StackMsg;

UINT32 RecordShell(CFW_EV* ev)
{
    Shell().push_back(*ev);
    return CFW_AO_PROC_CODE_CONSUMED;
}

// Copies the object's memory as it stands, padding included, so T must be a plain message
// structure without pointers or owning members.
template <typename T>
Bytes AsBytes(const T& body)
{
    const auto* p = reinterpret_cast<const UINT8*>(&body);
    return Bytes(p, p + sizeof body);
}

Bytes FileAnswer(Sw sw, UINT8 file, const Bytes& data)
{
    api_SimFileCnf_t cnf{};
    cnf.Sw1 = sw.sw1;
    cnf.Sw2 = sw.sw2;
    cnf.File = file;
    // Longer data is cut to the field; shorter data leaves zeros behind it from the initialisation
    // above.
    std::copy_n(data.begin(), std::min<size_t>(data.size(), sizeof cnf.Data), cnf.Data);
    return AsBytes(cnf);
}

Bytes SwAnswer(Sw sw) { return AsBytes(api_SimVerifyCHVCnf_t{sw.sw1, sw.sw2}); }

// Each queued answer serves one request, unlike a reset answer, whose last entry stays.
Sw Pop(std::deque<Sw>& answers)
{
    if (answers.empty()) { return Sw{}; }
    const Sw sw = answers.front();
    answers.pop_front();
    return sw;
}

constexpr Sw kNotFound{0x94, 0x04};

}  // namespace

std::vector<CFW_EV>& Shell()
{
    static std::vector<CFW_EV> v;
    return v;
}

void ListenAsShell()
{
    Shell().clear();
    ASSERT_EQ(CFW_RegSysDefaultProc(RecordShell), ERR_SUCCESS);
}

std::vector<UINT32> StatusCodes()
{
    std::vector<UINT32> codes;
    for (const CFW_EV& ev : Shell()) {
        if (ev.nEventId == EV_CFW_SIM_STATUS_IND) { codes.push_back(ev.nParam1); }
    }
    return codes;
}

std::vector<COS_EVENT> AppEvents(UINT32 id)
{
    std::vector<COS_EVENT> out;
    for (const COS_EVENT& ev : cfw_test::App()) {
        if (ev.nEventId == id) { out.push_back(ev); }
    }
    return out;
}

// Sets id and returns the confirmation body for one request; nullopt leaves id alone and makes
// Drive pass the request over. The file number is octet 1 of the body.
std::optional<Bytes> ScriptedCard::Answer(const StackMsg& req, UINT32& id)
{
    const Bytes& b = req.body;
    auto file = [&](size_t at) -> const Ef* {
        const auto it = files.find(b.at(at));
        return it != files.end() ? &it->second : nullptr;
    };
    switch (req.id) {
    case API_SIM_RESET_REQ: {
        id = API_SIM_RESET_CNF;
        ResetAnswer a = resets.empty() ? ResetAnswer{} : resets.front();
        // Keeping the last entry lets a card be reset again without more script; with no entry at
        // all, the defaults answer (result 2, 90 00, no USIM).
        if (resets.size() > 1) { resets.pop_front(); }
        api_SimResetCnf_t cnf{};
        cnf.ResetResult = a.result;
        cnf.Sw1 = a.sw.sw1;
        cnf.Sw2 = a.sw.sw2;
        cnf.UsimFlag = a.usim;
        return AsBytes(cnf);
    }
    case API_SIM_READBINARY_REQ: {
        id = API_SIM_READBINARY_CNF;
        const Ef* ef = file(1);
        if (ef == nullptr) { return FileAnswer(kNotFound, b[1], {}); }
        // The offset comes low octet first: b[2] = 0x10 and b[3] = 0x01 give 0x0110, or 272.
        const size_t offset = static_cast<size_t>(b[2] | b[3] << 8), n = b[4];
        Bytes data;
        // Reading past the end shortens the data but keeps readSw: 20 octets wanted from offset 10
        // of a 17-octet file yield 7.
        for (size_t i = offset; i < offset + n && i < ef->data.size(); ++i) { data.push_back(ef->data[i]); }
        return FileAnswer(ef->readSw, b[1], data);
    }
    case API_SIM_READRECORD_REQ: {
        id = API_SIM_READRECORD_CNF;
        const Ef* ef = file(1);
        const size_t record = b[2];
        if (ef == nullptr) { return FileAnswer(kNotFound, b[1], {}); }
        // Records count from 1. A file made by StatusOnly or Transparent has none, so each record
        // read of it gets 94 02.
        if (record == 0 || record > ef->records.size()) { return FileAnswer(Sw{0x94, 0x02}, b[1], {}); }
        return FileAnswer(ef->readSw, b[1], ef->records[record - 1]);
    }
    case API_SIM_ELEMFILESTATUS_REQ: {
        id = API_SIM_ELEMFILESTATUS_CNF;
        const Ef* ef = file(1);
        return ef != nullptr ? FileAnswer(ef->statusSw, b[1], ef->status) : FileAnswer(kNotFound, b[1], {});
    }
    case API_SIM_REHABILITATE_REQ: {
        id = API_SIM_REHABILITATE_CNF;
        const Ef* ef = file(1);
        // Only the status word is played: the file's stored status stays as it was, so a test that
        // expects it valid afterwards must change it itself.
        return FileAnswer(ef != nullptr ? ef->rehabilitateSw : kNotFound, b[1], {});
    }
    case API_SIM_DEDICFILESTATUS_REQ:
        id = API_SIM_DEDICFILESTATUS_CNF;
        return FileAnswer(dfSw, b[1], dfStatus);
    case API_SIM_SELECTAPPLICATION_REQ:
        id = API_SIM_SELECTAPPLICATION_CNF;
        return FileAnswer(selectSw, 0, selectFcp);
    case API_SIM_VERIFYCHV_REQ:
    case API_SIM_UNBLOCKCHV_REQ: {
        const bool verify = req.id == API_SIM_VERIFYCHV_REQ;
        id = verify ? API_SIM_VERIFYCHV_CNF : API_SIM_UNBLOCKCHV_CNF;
        const UINT8 chv = b[1];
        // Eight zero octets with reference 0 or 3 ask for the counter and leave the queues
        // untouched; reference 1 with the same zeros counts as a real attempt and takes a queued
        // answer.
        const bool query = (chv == 0 || chv == 3) && std::all_of(b.begin() + 2, b.begin() + 10, [](UINT8 o) { return o == 0; });
        if (query) {
            const Sw sw = verify ? (chv == 0 ? pin1Query : pin2Query) : (chv == 0 ? puk1Query : puk2Query);
            return SwAnswer(sw);
        }
        // The local flag hides the member queue of the same name, hence this->.
        return SwAnswer(Pop(verify ? this->verify : unblock));
    }
    default:
        return std::nullopt;
    }
}

size_t ScriptedCard::Drive(size_t limit)
{
    size_t answered = 0;
    // The size is read anew on each pass because an answer can add requests. Muted and unknown
    // requests don't count towards limit.
    while (next_ < cfw_test::Stack().size() && answered < limit) {
        // Taken by value, since delivering the answer can grow the list. The cursor moves before
        // the mute check, so a muted request is not offered again by a later Drive.
        const StackMsg req = cfw_test::Stack()[next_++];
        if (mute && mute(req)) { continue; }
        UINT32 id = 0;
        std::optional<Bytes> body = Answer(req, id);
        if (!body) { continue; }
        // Gets the confirmation's id, not the request's, and may also resize the body.
        if (corrupt) { corrupt(id, *body); }
        cfw_test::FromStack(id, static_cast<CFW_SIM_ID>(req.sim), *body);
        ++answered;
    }
    return answered;
}

void ScriptedCard::Boot(CFW_SIM_ID sim)
{
    // Must precede CFW_SimInit, or requests left from before would be answered by this card. If
    // the start fails, the assertion returns before anything is driven.
    SkipSent();
    ASSERT_EQ(CFW_SimInit(TRUE, sim), ERR_SUCCESS);
    (void)Drive();
}

// Searches the whole list regardless of next_, so requests sent before Boot or for another SIM are
// included.
std::vector<StackMsg> ScriptedCard::Sent(UINT32 id) const
{
    std::vector<StackMsg> out;
    for (const StackMsg& m : cfw_test::Stack()) {
        if (m.id == id) { out.push_back(m); }
    }
    return out;
}

// Size goes high octet first: 280 is 0x0118, stored as 01 18. A record length other than 0 also
// marks the file as record-structured in octet 13.
Bytes GsmEf(UINT16 size, UINT8 recordLength, bool valid)
{
    Bytes s(15, 0);
    s[2] = static_cast<UINT8>(size >> 8);
    s[3] = static_cast<UINT8>(size);
    s[6] = 4;
    s[11] = valid ? 1 : 0;
    s[13] = recordLength != 0 ? 1 : 0;
    s[14] = recordLength;
    return s;
}

Bytes GsmDf(UINT8 chv1, UINT8 unblock1, UINT8 chv2, UINT8 unblock2, bool chv1Disabled)
{
    Bytes s(22, 0);
    s[6] = 2;
    s[13] = chv1Disabled ? 0x80 : 0x00;
    s[18] = chv1;
    s[19] = unblock1;
    s[20] = chv2;
    s[21] = unblock2;
    return s;
}

// The number of records, not recordLength, selects the form. UsimEf(8, 4, 2) gives 62 0B 82 05 42
// 21 00 04 02 80 02 00 08, where 0B counts the 7 descriptor and 4 size octets.
Bytes UsimEf(UINT16 size, UINT8 recordLength, UINT8 records)
{
    Bytes inner = records != 0 ? Bytes{0x82, 0x05, 0x42, 0x21, 0x00, recordLength, records} : Bytes{0x82, 0x02, 0x41, 0x21};
    inner.insert(inner.end(), {0x80, 0x02, static_cast<UINT8>(size >> 8), static_cast<UINT8>(size)});
    Bytes fcp{0x62, static_cast<UINT8>(inner.size())};
    fcp.insert(fcp.end(), inner.begin(), inner.end());
    return fcp;
}

Bytes UsimAdf(bool pin1Enabled)
{
    // The top bit stands for the first key reference below (01, PIN1) and the next for the second
    // (81, PIN2), so the octet is 0xC0 or 0x40.
    const UINT8 ps = static_cast<UINT8>((pin1Enabled ? 0x80 : 0x00) | 0x40);
    const Bytes c6{0xC6, 0x0C, 0x90, 0x01, ps, 0x95, 0x01, 0x08, 0x83, 0x01, 0x01, 0x83, 0x01, 0x81};
    Bytes fcp{0x62, static_cast<UINT8>(c6.size() + 4), 0x82, 0x02, 0x78, 0x21};
    fcp.insert(fcp.end(), c6.begin(), c6.end());
    return fcp;
}

const Bytes kUsimAid{0xA0, 0x00, 0x00, 0x00, 0x87, 0x10, 0x02, 0xFF, 0x33, 0xFF, 0x01, 0x89, 0x06, 0x00, 0x00, 0xFF};

Bytes DirRecord(const Bytes& aid, UINT8 recordLength)
{
    Bytes inner{0x4F, static_cast<UINT8>(aid.size())};
    inner.insert(inner.end(), aid.begin(), aid.end());
    inner.insert(inner.end(), {0x50, 0x04, 'U', 'S', 'I', 'M'});
    Bytes r{0x61, static_cast<UINT8>(inner.size())};
    r.insert(r.end(), inner.begin(), inner.end());
    // Pads but never cuts: kUsimAid makes 26 octets, filled with six FF to 32, while a
    // recordLength of 20 would still return 26.
    r.resize(std::max<size_t>(recordLength, r.size()), 0xFF);
    return r;
}

namespace {


// Both cards share these contents. Their lengths (10, 9, 17 and 4) are repeated by hand in the
// GsmEf and UsimEf calls and must change together.
const Bytes kIccid{0x98, 0x94, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF1};
const Bytes kImsi{0x08, 0x29, 0x26, 0x10, 0x00, 0x00, 0x00, 0x10, 0x32};
const Bytes kSpn{0x01, 'H', 'x', '4', '1', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kAd{0x00, 0x00, 0x00, 0x02};

}  // namespace

ScriptedCard GsmCard(bool pinEnabled)
{
    ScriptedCard c;
    c.files[API_SIM_EF_ICCID] = Transparent(GsmEf(10), kIccid);
    c.files[API_SIM_EF_ECC] = Transparent(GsmEf(15), {0x11, 0x2F, 0xFF, 0xFF, 0xFF, 0xFF, 0x99, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    c.files[API_SIM_EF_LP] = Transparent(GsmEf(2), {0x01, 0xFF});
    c.files[API_SIM_EF_PHASE] = Transparent(GsmEf(1), {0x03});
    c.files[API_SIM_EF_SPN] = Transparent(GsmEf(17), kSpn);
    c.files[API_SIM_EF_AD] = Transparent(GsmEf(4), kAd);
    c.files[API_SIM_EF_SST] = Transparent(GsmEf(5), {0xFF, 0x3F, 0xFF, 0x0F, 0x03});
    // Status only: 280 / 28 announces ten records, but none can be read until a test adds them.
    c.files[API_SIM_EF_ADN] = StatusOnly(GsmEf(280, 28));
    c.files[API_SIM_EF_MSISDN] = StatusOnly(GsmEf(56, 28));
    c.files[API_SIM_EF_LOCI] = Transparent(GsmEf(11), Bytes(11, 0xFF));
    c.files[API_SIM_EF_IMSI] = Transparent(GsmEf(9), kImsi);
    c.files[API_SIM_EF_PLMNSEL] = Transparent(GsmEf(6), {0x62, 0xF2, 0x10, 0xFF, 0xFF, 0xFF});
    // The low digits are the tries left, 3 for each CHV and 10 for each unblock code.
    c.dfStatus = GsmDf(0x83, 0x8A, 0x83, 0x8A, !pinEnabled);
    return c;
}

ScriptedCard UsimCard(bool pinEnabled)
{
    ScriptedCard c;
    // The flag 1 announces a USIM; a GSM card leaves resets empty and gets 0 by default.
    c.resets = {ResetAnswer{2, Sw{}, 1}};
    c.files[API_SIM_EF_ICCID] = Transparent(GsmEf(10), kIccid);
    c.files[API_USIM_EF_DIR] = Records(UsimEf(0x20, 0x20, 1), {DirRecord(kUsimAid)});
    c.selectFcp = UsimAdf(pinEnabled);
    c.files[API_USIM_EF_ECC] = Records(UsimEf(8, 4, 2), {{0x11, 0x2F, 0xFF, 0x01}, {0xFF, 0xFF, 0xFF, 0x00}});
    c.files[API_USIM_EF_LI] = Transparent(UsimEf(2), {'e', 'n'});
    c.files[API_USIM_EF_SPN] = Transparent(UsimEf(17), kSpn);
    c.files[API_USIM_EF_AD] = Transparent(UsimEf(4), kAd);
    c.files[API_USIM_EF_UST] = Transparent(UsimEf(4), {0x9E, 0x7F, 0x04, 0x00});
    c.files[API_USIM_EF_EST] = Transparent(UsimEf(1), {0x00});
    c.files[API_USIM_EF_LOCI] = Transparent(UsimEf(11), Bytes(11, 0xFF));
    c.files[API_USIM_EF_IMSI] = Transparent(UsimEf(9), kImsi);
    Bytes pbr{0xA8, 0x05, 0xC0, 0x03, 0x4F, 0x3A, 0x01};
    // Fills the 7 octets to the 32 that the file's status declares as its record length.
    pbr.resize(0x20, 0xFF);
    c.files[API_USIM_EF_GB_PBR] = Records(UsimEf(0x20, 0x20, 1), {pbr});
    c.files[API_USIM_EF_GB_ADN] = StatusOnly(UsimEf(280, 28, 10));
    return c;
}

}  // namespace sim_test
