/*
 * Plays a SIM or UICC on the T=0 character interface: the terminal's octets come in one at a time
 * and each call returns what the card sends back. After power and reset, a phase machine takes an
 * optional rate request, then five-octet headers and any command data, and hands the full command
 * to a handler from an instruction table. One class octet decides whether SIM or UICC rules and
 * status words apply. Handlers share the current directory, file and record, and long answers wait
 * for GET RESPONSE. One common exit logs the exchange and announces waiting proactive commands.
 */
#include "sim/models/sim_card.h"

#include <algorithm>
#include <utility>

#include "comp128v1.h"
#include "milenage.h"

namespace sim {
namespace {

// Indexed by the high nibble of TA1, and the table below by the low one; 0 marks a reserved value.
// TA1 0x95 gives F 512 and D 16, and 0x11 gives the default 372 and 1.
constexpr std::uint16_t kRateF[16] = {372, 372, 558, 744, 1116, 1488, 1860, 0, 0, 512, 768, 1024, 1536, 2048, 0, 0};
constexpr std::uint8_t kRateD[16] = {0, 1, 2, 4, 8, 16, 32, 64, 12, 20, 0, 0, 0, 0, 0, 0};
constexpr std::uint16_t kMf = 0x3F00;
// On a UICC this identifier stands for the application, wherever it sits in the file table.
constexpr std::uint16_t kCurrentApplication = 0x7FFF;
constexpr std::uint16_t kDfGsm = 0x7F20;

// Instruction codes; a SIM (CLA A0) and a UICC share them.
enum Ins : std::uint8_t {
    kInvalidate = 0x04,
    kTerminalProfile = 0x10,
    kFetch = 0x12,
    kTerminalResponse = 0x14,
    kVerifyChv = 0x20,
    kChangeChv = 0x24,
    kDisableChv = 0x26,
    kEnableChv = 0x28,
    kUnblockChv = 0x2C,
    kIncrease = 0x32,
    kRehabilitate = 0x44,
    kAuthenticate = 0x88,     // RUN GSM ALGORITHM on a SIM
    kSeek = 0xA2,             // SEARCH RECORD on a UICC
    kSelect = 0xA4,
    kReadBinary = 0xB0,
    kReadRecord = 0xB2,
    kGetResponse = 0xC0,
    kEnvelope = 0xC2,
    kUpdateBinary = 0xD6,
    kUpdateRecord = 0xDC,
    kStatus = 0xF2,
    kSleep = 0xFA,
};

// Status words, SW1 and SW2 as one number. The SIM's (94, 98 ...) and the UICC's (69, 6A ...)
// for the same failure are told apart by name.
constexpr std::uint16_t kSwOk = 0x9000;
constexpr std::uint16_t kSwToolkitBusy = 0x9300;
constexpr std::uint16_t kSwGsmNoEfSelected = 0x9400;
constexpr std::uint16_t kSwGsmOutOfRange = 0x9402;
constexpr std::uint16_t kSwGsmNotFound = 0x9404;            // the file, or SEEK's pattern
constexpr std::uint16_t kSwGsmFileInconsistent = 0x9408;    // with the command
constexpr std::uint16_t kSwGsmAccessDenied = 0x9804;        // access condition not met, or a wrong secret
constexpr std::uint16_t kSwGsmContradictsChvStatus = 0x9808;
constexpr std::uint16_t kSwGsmInvalidated = 0x9810;
constexpr std::uint16_t kSwGsmBlocked = 0x9840;
constexpr std::uint16_t kSwMacWrong = 0x9862;               // AUTHENTICATE: AUTN's MAC does not verify
constexpr std::uint16_t kSwNoMatch = 0x6282;                // SEARCH RECORD found nothing
constexpr std::uint16_t kSwTriesLeftBase = 0x63C0;          // | the attempts left
constexpr std::uint16_t kSwWrongLength = 0x6700;
constexpr std::uint16_t kSwIncompatibleStructure = 0x6981;
constexpr std::uint16_t kSwSecurityNotSatisfied = 0x6982;
constexpr std::uint16_t kSwBlocked = 0x6983;
constexpr std::uint16_t kSwDataInvalidated = 0x6984;
constexpr std::uint16_t kSwConditionsOfUse = 0x6985;
constexpr std::uint16_t kSwNoCurrentEf = 0x6986;
constexpr std::uint16_t kSwIncorrectData = 0x6A80;
constexpr std::uint16_t kSwFileNotFound = 0x6A82;
constexpr std::uint16_t kSwRecordNotFound = 0x6A83;
constexpr std::uint16_t kSwIncorrectP1P2 = 0x6A86;
constexpr std::uint16_t kSwLcInconsistentWithP1P2 = 0x6A87;
constexpr std::uint16_t kSwReferencedDataNotFound = 0x6A88;
constexpr std::uint16_t kSwWrongP1P2 = 0x6B00;
constexpr std::uint16_t kSwInsNotSupported = 0x6D00;
constexpr std::uint16_t kSwClaNotSupported = 0x6E00;
constexpr std::uint16_t kSwNoDiagnosis = 0x6F00;
// SW1 of the words whose SW2 is a length.
constexpr std::uint8_t kSw1Proactive = 0x91;                // a proactive command of SW2 octets to fetch
constexpr std::uint8_t kSw1GsmResponse = 0x9F;              // SW2 octets for GET RESPONSE
constexpr std::uint8_t kSw1UiccResponse = 0x61;
constexpr std::uint8_t kSw1GsmWrongLength = 0x67;           // P3 wrong; SW2 the right one
constexpr std::uint8_t kSw1UiccWrongLe = 0x6C;

// Three attempts left give 63 C3. The count shares its octet with the C, so it has to stay at 15
// or below.
constexpr std::uint16_t TriesLeft(std::uint8_t attempts) { return static_cast<std::uint16_t>(kSwTriesLeftBase | attempts); }

// What P3 counts: octets the terminal sends after the header, or octets the card answers.
enum class P3 : std::uint8_t { Nothing, In, Out };

std::uint8_t TA1Of(const Bytes& atr)
{
    // The ATR's second octet flags in bit 0x10 whether TA1 follows it. Without TA1 the default
    // rate code applies.
    return atr.size() > 2 && (atr[1] & 0x10) != 0 ? atr[2] : 0x11;
}

void Append(Bytes& to, std::initializer_list<std::uint8_t> bytes)
{
    to.insert(to.end(), bytes);
}

// Writes a single length octet, the short form, which holds for values of up to 127 octets.
void AppendTlv(Bytes& to, std::uint8_t tag, const Bytes& value)
{
    to.push_back(tag);
    to.push_back(static_cast<std::uint8_t>(value.size()));
    to.insert(to.end(), value.begin(), value.end());
}

}  // namespace

// A table row: `p3` tells the header stage whether to wait for data, and `handler` runs once the
// command is complete.
struct SimCard::Instruction {
    std::uint8_t code;
    const char* name;
    P3 p3;
    Answer (SimCard::*handler)();   // nullptr: known, not supported
};

const SimCard::Instruction* SimCard::FindInstruction(std::uint8_t ins)
{
    // INCREASE is listed without a handler, so its data octets are still taken from the line
    // before the card refuses it. An instruction missing here is refused right after its header.
    static constexpr Instruction kInstructions[] = {
        {kSelect, "SELECT", P3::In, &SimCard::Select},
        {kStatus, "STATUS", P3::Out, &SimCard::Status},
        {kReadBinary, "READ BINARY", P3::Out, &SimCard::ReadBinary},
        {kUpdateBinary, "UPDATE BINARY", P3::In, &SimCard::UpdateBinary},
        {kReadRecord, "READ RECORD", P3::Out, &SimCard::ReadRecord},
        {kUpdateRecord, "UPDATE RECORD", P3::In, &SimCard::UpdateRecord},
        {kSeek, "SEEK", P3::In, &SimCard::Seek},
        {kIncrease, "INCREASE", P3::In, nullptr},
        {kGetResponse, "GET RESPONSE", P3::Out, &SimCard::GetResponse},
        {kVerifyChv, "VERIFY CHV", P3::In, &SimCard::Verify},
        {kChangeChv, "CHANGE CHV", P3::In, &SimCard::Verify},
        {kDisableChv, "DISABLE CHV", P3::In, &SimCard::Verify},
        {kEnableChv, "ENABLE CHV", P3::In, &SimCard::Verify},
        {kUnblockChv, "UNBLOCK CHV", P3::In, &SimCard::Unblock},
        {kAuthenticate, "AUTHENTICATE", P3::In, &SimCard::Authenticate},
        {kFetch, "FETCH", P3::Out, &SimCard::Fetch},
        {kTerminalResponse, "TERMINAL RESPONSE", P3::In, &SimCard::TerminalResponse},
        {kInvalidate, "INVALIDATE", P3::Nothing, &SimCard::Invalidate},
        {kRehabilitate, "REHABILITATE", P3::Nothing, &SimCard::Rehabilitate},
        {kTerminalProfile, "TERMINAL PROFILE", P3::In, &SimCard::TerminalProfile},
        {kEnvelope, "ENVELOPE", P3::In, &SimCard::Envelope},
        {kSleep, "SLEEP", P3::Nothing, &SimCard::Sleep},
    };
    for (const Instruction& i : kInstructions) {
        if (i.code == ins) { return &i; }
    }
    return nullptr;
}

Bytes SimCard::Apdu::Wire() const
{
    // Gives the exchange in logical order; the procedure octets seen on the line are left out.
    Bytes w = header;
    w.insert(w.end(), in.begin(), in.end());
    w.insert(w.end(), out.begin(), out.end());
    Append(w, {sw1, sw2});
    return w;
}

SimCard::SimCard(SimCardDescription description) : card_(std::move(description)) {}

void SimCard::Supply(SimSupply supply)
{
    supply_ = supply;
    // Restoring the supply does not wake the card: it stays mute until Reset.
    if (supply == SimSupply::Off) { phase_ = Phase::Mute; }
}

Bytes SimCard::Reset()
{
    // Mute comes first so that the early returns leave a card that answers nothing.
    phase_ = Phase::Mute;
    if (supply_ == SimSupply::Off) { return {}; }
    // Supply classes are bits: with `supplies` at 6 the card starts at class B and at the
    // remaining class, but stays silent at class A.
    const unsigned bit = supply_ == SimSupply::ClassA ? 1u : supply_ == SimSupply::ClassB ? 2u : 4u;
    if ((card_.supplies & bit) == 0) { return {}; }
    phase_ = Phase::AfterAtr;
    // A rate agreed earlier does not survive a reset; the default holds until a new request.
    f_ = 372;
    d_ = 1;
    current_ = currentDir_ = 0;
    record_ = 0;
    response_.clear();
    profileDone_ = false;
    commandFetched_ = false;
    // Verification is lost with each reset, while attempt counters, codes and the enabled flags
    // persist, so a blocked code stays blocked.
    for (SimSecret* s : {&card_.chv1, &card_.chv2, &card_.puk1, &card_.puk2}) { s->verified = false; }
    return card_.atr;
}

Bytes SimCard::Receive(std::uint8_t c)
{
    switch (phase_) {
    case Phase::Mute:
        return {};
    case Phase::AfterAtr:
        // 0xFF opens a rate request just as the first octet after the ATR; once a header has
        // begun, the request is no longer recognised.
        if (c == 0xFF) {
            phase_ = Phase::Pps;
            pps_.assign(1, c);
            return {};
        }
        // This octet is already the class of the first command, so the header is emptied before
        // falling through to store it.
        phase_ = Phase::Header;
        header_.clear();
        [[fallthrough]];
    case Phase::Header:
        header_.push_back(c);
        if (header_.size() < 5) { return {}; }
        // An injected fault: the complete header is swallowed without an answer, and the next
        // octet starts a new one.
        if (missHeaders_ > 0) {
            --missHeaders_;
            header_.clear();
            return {};
        }
        return OnHeader();
    case Phase::Pps: {
        pps_.push_back(c);
        // The second octet is there by now, as the opening 0xFF was stored on the previous call.
        const std::uint8_t pps0 = pps_[1];
        // Three fixed octets plus one for each flagged parameter: FF 10 95 7A has one flag set, so
        // four octets are expected.
        const std::size_t expected = 3 + ((pps0 >> 4) & 1) + ((pps0 >> 5) & 1) + ((pps0 >> 6) & 1);
        if (pps_.size() < expected) { return {}; }
        std::uint8_t check = 0;
        for (std::uint8_t b : pps_) { check ^= b; }
        // The XOR over the whole request, check octet included, must be 0, and the low nibble must
        // name protocol T=0. Failing either leaves the card mute until the next reset.
        if (check != 0 || (pps0 & 0x0F) != 0) {   // a wrong request is not answered
            phase_ = Phase::Mute;
            return {};
        }
        phase_ = Phase::Header;
        header_.clear();
        if ((pps0 & 0x10) == 0) { return pps_; }
        const std::uint8_t asked = pps_[2];
        const std::uint8_t offered = TA1Of(card_.atr);
        // The terminal may take the offered clock factor with the same or a lower rate index. With
        // 0x95 offered, 0x94 is accepted as 512 and 8, while 0x96 is not.
        if ((asked >> 4) == (offered >> 4) && (asked & 15) <= (offered & 15) && kRateD[asked & 15] != 0) {
            f_ = kRateF[asked >> 4];
            d_ = kRateD[asked & 15];
            return pps_;
        }
        // Accepted without the rate: the card keeps the default one.
        return {0xFF, static_cast<std::uint8_t>(pps0 & 0xEF), static_cast<std::uint8_t>(0xFF ^ (pps0 & 0xEF))};
    }
    case Phase::Data:
        in_.push_back(c);
        // In byte-by-byte mode the complement of the instruction asks for one more octet;
        // otherwise the card stays quiet until P3 octets are in.
        if (in_.size() < header_[4]) { return byteByByte_ ? Bytes{static_cast<std::uint8_t>(header_[1] ^ 0xFF)} : Bytes{}; }
        return Finish(Execute(), false);
    }
    return {};
}

Bytes SimCard::OnHeader()
{
    const std::uint8_t cla = header_[0], ins = header_[1];
    in_.clear();
    // Such codes could not be echoed as a procedure octet, since 6X and 9X on the line begin a
    // status word.
    if ((ins & 0xF0) == 0x60 || (ins & 0xF0) == 0x90) { return Finish(Word(kSwInsNotSupported), false); }
    if (cla != 0xA0 && (cla & 0xFC) != 0x00 && (cla & 0xFC) != 0x80) { return Finish(Word(kSwClaNotSupported), false); }
    const Instruction* known = FindInstruction(ins);
    const P3 p3 = known != nullptr ? known->p3 : P3::Nothing;
    // With P3 at 0 there is nothing to wait for, so the command runs at once with empty data. A
    // UICC's query for remaining attempts comes this way.
    if (p3 == P3::In && header_[4] != 0) {
        phase_ = Phase::Data;
        // The instruction itself invites all the data in one go, its complement just the next
        // octet.
        return {static_cast<std::uint8_t>(byteByByte_ ? ins ^ 0xFF : ins)};
    }
    return Finish(Execute(), p3 == P3::Out);
}

Bytes SimCard::Finish(Answer a, bool withOutput)
{
    // Kept in a local because header_ is emptied below, before the answer is put together.
    const std::uint8_t ins = header_[1];
    // A fetched command is not announced again while the terminal works on it: a card signals the
    // next one only after the terminal response.
    if (a.Sw() == kSwOk && profileDone_ && !commandFetched_ && !card_.proactive.empty() && ins != kFetch) {
        // Just a plain 90 00 gives way to 91 xx, so errors and response lengths reach the terminal
        // unchanged. A waiting command of 20 octets is announced as 91 14.
        a.sw1 = kSw1Proactive;
        a.sw2 = static_cast<std::uint8_t>(card_.proactive.front().size());
    }
    // The log must be written before the header is cleared. It holds the status actually sent,
    // announcement included.
    log_.push_back({header_, in_, a.data, a.sw1, a.sw2});
    phase_ = Phase::Header;
    header_.clear();
    Bytes out;
    // Data is preceded by the instruction as its procedure octet. Without data the status words go
    // out alone.
    if (withOutput && !a.data.empty()) {
        out.push_back(ins);
        out.insert(out.end(), a.data.begin(), a.data.end());
    }
    Append(out, {a.sw1, a.sw2});
    return out;
}

SimCard::Answer SimCard::Execute()
{
    const std::uint8_t ins = header_[1];
    // A held response lives until the next command other than GET RESPONSE, so an old answer
    // cannot be fetched later.
    if (ins != kGetResponse) { response_.clear(); }
    const Instruction* i = FindInstruction(ins);
    if (i == nullptr || i->handler == nullptr) { return Word(kSwInsNotSupported); }
    return (this->*i->handler)();
}

SimCard::Answer SimCard::TerminalProfile()
{
    // Finish tests this flag after the handler returns, so the answer to the profile itself can
    // already announce a command.
    profileDone_ = true;
    return {};
}

SimCard::Answer SimCard::Sleep() { return {}; }

SimCard::Answer SimCard::Error(std::uint16_t gsm, std::uint16_t uicc) const
{
    // The class octet of the command in progress picks the word, so this may be called only while
    // header_ is still filled.
    return Word(Uicc(header_[0]) ? uicc : gsm);
}

SimCard::Answer SimCard::WrongLength(std::size_t correct) const
{
    // The length is cut to one octet, so 256 goes out as 00, which is also how P3 writes 256.
    const auto xx = static_cast<std::uint8_t>(correct);
    return Uicc(header_[0]) ? Answer{{}, kSw1UiccWrongLe, xx} : Answer{{}, kSw1GsmWrongLength, xx};
}

// The answer to a command with output: P3 (0 meaning 256) must name the data's length, or a
// shorter part where the command allows it.
SimCard::Answer SimCard::Output(Bytes data, bool shorterAllowed) const
{
    const std::size_t le = header_[4] == 0 ? 256 : header_[4];
    if (le == data.size()) { return {std::move(data)}; }
    if (le < data.size() && shorterAllowed) {
        data.resize(le);
        return {std::move(data)};
    }
    // Asking for more than there is names the right size: a directory answer has 22 octets, so P3
    // 0x20 gets 67 16 on a SIM.
    return WrongLength(data.size());
}

// Keeps the data for GET RESPONSE and answers with its length alone: 22 octets are announced as 9F
// 16 on a SIM and 61 16 on a UICC.
SimCard::Answer SimCard::Pending(Bytes response)
{
    response_ = std::move(response);
    const auto n = static_cast<std::uint8_t>(response_.size());
    return Uicc(header_[0]) ? Answer{{}, kSw1UiccResponse, n} : Answer{{}, kSw1GsmResponse, n};
}

// Looks at direct children and returns the first match, or -1. Files are linked by their parent's
// index, so their order in the table matters.
int SimCard::Child(int parent, std::uint16_t fid) const
{
    for (std::size_t i = 0; i < card_.files.size(); ++i) {
        if (card_.files[i].parent == parent && card_.files[i].fid == fid) { return static_cast<int>(i); }
    }
    return -1;
}

int SimCard::Application() const
{
    for (std::size_t i = 0; i < card_.files.size(); ++i) {
        if (card_.files[i].kind == SimFile::Kind::Adf) { return static_cast<int>(i); }
    }
    return -1;
}

int SimCard::EfForSfi(std::uint8_t sfi) const
{
    // Searches the current directory alone. A short identifier of 0 marks a file without one, so 0
    // never matches.
    for (std::size_t i = 0; i < card_.files.size(); ++i) {
        if (card_.files[i].parent == currentDir_ && card_.files[i].sfi == sfi && sfi != 0) { return static_cast<int>(i); }
    }
    return -1;
}

const SimFile* SimCard::Find(std::uint16_t dir, std::uint16_t fid) const
{
    // The file table's first entry is taken to be the master file, here and in SELECT.
    int d = dir == kMf ? 0 : dir == kCurrentApplication ? Application() : -1;
    for (std::size_t i = 0; d < 0 && i < card_.files.size(); ++i) {
        // Any other directory is found by identifier at whatever depth, the first in the table
        // winning.
        if (card_.files[i].IsDirectory() && card_.files[i].fid == dir) { d = static_cast<int>(i); }
    }
    const int f = d < 0 ? -1 : Child(d, fid);
    return f < 0 ? nullptr : &card_.files[f];
}

SimCard::Answer SimCard::Select()
{
    const std::uint8_t p1 = header_[2], p2 = header_[3];
    const bool uicc = Uicc(header_[0]);
    int found = -1;
    // Tries the master file, the current application, the directory itself, its children, and last
    // its parent and siblings. A child therefore wins over a sibling with the same identifier.
    auto byId = [&](int from, std::uint16_t fid) {
        if (fid == kMf) { return 0; }
        if (fid == kCurrentApplication && uicc) { return Application(); }
        if (card_.files[from].fid == fid) { return from; }
        int f = Child(from, fid);
        const int parent = card_.files[from].parent;
        if (f < 0 && parent >= 0) { f = card_.files[parent].fid == fid ? parent : Child(parent, fid); }
        return f;
    };
    if (!uicc || p1 == 0x00) {
        // A SIM accepts selection by a two-octet identifier only, with P1 and P2 zero.
        if (in_.size() != 2 || (!uicc && (p1 != 0 || p2 != 0))) { return Error(kSwWrongP1P2, kSwLcInconsistentWithP1P2); }
        found = byId(currentDir_, static_cast<std::uint16_t>(in_[0] << 8 | in_[1]));
    } else if (p1 == 0x04) {
        for (std::size_t i = 0; i < card_.files.size() && found < 0; ++i) {
            const Bytes& aid = card_.files[i].aid;
            // The terminal may send just the beginning of an application identifier; the first
            // file whose identifier starts with it is selected.
            if (!aid.empty() && !in_.empty() && in_.size() <= aid.size() && std::equal(in_.begin(), in_.end(), aid.begin())) {
                found = static_cast<int>(i);
            }
        }
    } else if (p1 == 0x08 || p1 == 0x09) {
        // A path is a row of two-octet identifiers, walked from the master file for P1 08 and from
        // the current directory for 09.
        if (in_.empty() || in_.size() % 2 != 0) { return Word(kSwLcInconsistentWithP1P2); }
        found = p1 == 0x08 ? 0 : currentDir_;
        // The walk stops as soon as a step finds nothing, since -1 cannot serve as the next
        // parent.
        for (std::size_t i = 0; i < in_.size() && found >= 0; i += 2) {
            const auto fid = static_cast<std::uint16_t>(in_[i] << 8 | in_[i + 1]);
            found = fid == kCurrentApplication ? Application() : Child(found, fid);
        }
    } else {
        return Word(kSwIncorrectP1P2);
    }
    // A failed selection returns before anything is assigned, so the previous file, directory and
    // record stay current.
    if (found < 0) { return Error(kSwGsmNotFound, kSwFileNotFound); }
    current_ = found;
    // The record pointer belongs to the selected file, so it goes back to 0, meaning no record
    // yet.
    record_ = 0;
    // Selecting a plain file also moves the current directory to the one that holds it, which
    // later searches start from.
    if (card_.files[found].IsDirectory()) { currentDir_ = found; }
    else { currentDir_ = card_.files[found].parent; }
    if (!uicc) { return Pending(card_.files[found].IsDirectory() ? DirectoryAnswer(found) : FileAnswer(found)); }
    // These bits ask for no answer data; otherwise the control parameters wait for GET RESPONSE.
    if ((p2 & 0x0C) == 0x0C) { return {}; }
    return Pending(Fcp(found));
}

SimCard::Answer SimCard::Status()
{
    // A SIM lets the terminal take just the beginning of the directory answer, whereas a UICC's P3
    // must match exactly.
    if (!Uicc(header_[0])) { return Output(DirectoryAnswer(currentDir_), true); }
    if (header_[3] == 0x0C) { return {}; }
    if (header_[3] == 0x0D) {
        const Bytes& aid = card_.files[currentDir_].aid;
        Bytes t;
        AppendTlv(t, 0x84, aid);
        return Output(t, false);
    }
    return Output(Fcp(currentDir_), false);
}

bool SimCard::Allowed(SimAccess access) const
{
    switch (access) {
    case SimAccess::Always: return true;
    // A disabled CHV1 counts as met, but CHV2 has to be verified even when it is disabled. Access
    // levels not named here are refused.
    case SimAccess::Chv1: return !card_.chv1.enabled || card_.chv1.verified;
    case SimAccess::Chv2: return card_.chv2.verified;
    default: return false;
    }
}

SimCard::Answer SimCard::ReadBinary()
{
    int f = current_;
    // The offset has 15 bits: P1 01 and P2 10 (hex) give 272.
    std::size_t offset = static_cast<std::size_t>((header_[2] & 0x7F) << 8 | header_[3]);
    // On a UICC the top bit of P1 selects by short identifier, leaving P2 alone as the offset: P1
    // 0x86 means file 6.
    if (Uicc(header_[0]) && (header_[2] & 0x80) != 0) {
        f = EfForSfi(header_[2] & 0x1F);
        if (f < 0) { return Word(kSwFileNotFound); }
        // The file becomes current even if one of the checks below then refuses the read.
        current_ = f;
        offset = header_[3];
    }
    const SimFile& file = card_.files[f];
    if (file.IsDirectory()) { return Error(kSwGsmNoEfSelected, kSwNoCurrentEf); }
    if (file.kind != SimFile::Kind::Transparent) { return Error(kSwGsmFileInconsistent, kSwIncompatibleStructure); }
    if (file.invalidated) { return Error(kSwGsmInvalidated, kSwDataInvalidated); }
    if (!Allowed(file.read)) { return Error(kSwGsmAccessDenied, kSwSecurityNotSatisfied); }
    if (offset >= file.data.size()) { return Error(kSwGsmOutOfRange, kSwWrongP1P2); }
    const std::size_t le = header_[4] == 0 ? 256 : header_[4];
    // Names what remains from the offset: in a 10-octet file, offset 4 with P3 8 gets 67 06 or 6C
    // 06. Nothing is cut short silently.
    if (offset + le > file.data.size()) { return WrongLength(file.data.size() - offset); }
    return {Bytes(file.data.begin() + static_cast<long>(offset), file.data.begin() + static_cast<long>(offset + le))};
}

SimCard::Answer SimCard::UpdateBinary()
{
    SimFile& file = card_.files[current_];
    const std::size_t offset = static_cast<std::size_t>((header_[2] & 0x7F) << 8 | header_[3]);
    if (file.IsDirectory()) { return Error(kSwGsmNoEfSelected, kSwNoCurrentEf); }
    if (file.kind != SimFile::Kind::Transparent) { return Error(kSwGsmFileInconsistent, kSwIncompatibleStructure); }
    if (file.invalidated) { return Error(kSwGsmInvalidated, kSwDataInvalidated); }
    if (!Allowed(file.update)) { return Error(kSwGsmAccessDenied, kSwSecurityNotSatisfied); }
    // An update may not make the file longer; checking before the copy means a refused command
    // changes nothing.
    if (offset + in_.size() > file.data.size()) { return Error(kSwGsmOutOfRange, kSwWrongP1P2); }
    std::copy(in_.begin(), in_.end(), file.data.begin() + static_cast<long>(offset));
    return {};
}

SimCard::Answer SimCard::ReadRecord()
{
    int f = current_;
    // The upper five bits of P2 carry a short file identifier and the lower three the mode.
    if (Uicc(header_[0]) && (header_[3] >> 3) != 0) {
        f = EfForSfi(header_[3] >> 3);
        if (f < 0) { return Word(kSwFileNotFound); }
        // Compared before current_ changes: a pointer from another file means nothing here, while
        // naming the same file again keeps the position.
        if (f != current_) { record_ = 0; }
        current_ = f;
    }
    const SimFile& file = card_.files[f];
    if (file.IsDirectory()) { return Error(kSwGsmNoEfSelected, kSwNoCurrentEf); }
    if (file.recordLength == 0) { return Error(kSwGsmFileInconsistent, kSwIncompatibleStructure); }
    if (file.invalidated) { return Error(kSwGsmInvalidated, kSwDataInvalidated); }
    if (!Allowed(file.read)) { return Error(kSwGsmAccessDenied, kSwSecurityNotSatisfied); }
    const std::size_t n = file.Records();
    std::size_t r = 0;
    switch (header_[3] & 7) {
    case 4: r = header_[2] == 0 ? record_ : header_[2]; break;
    // Next after the last record wraps to 1 in a cyclic file. In a linear one it becomes n + 1 and
    // fails the range check below.
    case 2: r = record_ == 0 ? 1 : file.kind == SimFile::Kind::Cyclic && record_ == n ? 1 : record_ + 1; break;
    // Previous mirrors this: record 1 of a linear file leads to 0, which is refused as well. With
    // no record chosen yet, it starts from the last.
    case 3: r = record_ == 0 ? n : file.kind == SimFile::Kind::Cyclic && record_ == 1 ? n : record_ - 1; break;
    default: return Error(kSwWrongP1P2, kSwIncorrectP1P2);
    }
    if (r == 0 || r > n) { return Error(kSwGsmOutOfRange, kSwRecordNotFound); }
    const std::size_t le = header_[4] == 0 ? 256 : header_[4];
    if (le != file.recordLength) { return WrongLength(file.recordLength); }
    // The pointer moves only after the checks pass, so a wrong P3 can be corrected and the same
    // record requested again.
    record_ = r;
    const auto start = file.data.begin() + static_cast<long>((r - 1) * file.recordLength);
    return {Bytes(start, start + file.recordLength)};
}

SimCard::Answer SimCard::UpdateRecord()
{
    SimFile& file = card_.files[current_];
    if (file.IsDirectory()) { return Error(kSwGsmNoEfSelected, kSwNoCurrentEf); }
    if (file.recordLength == 0) { return Error(kSwGsmFileInconsistent, kSwIncompatibleStructure); }
    if (file.invalidated) { return Error(kSwGsmInvalidated, kSwDataInvalidated); }
    if (!Allowed(file.update)) { return Error(kSwGsmAccessDenied, kSwSecurityNotSatisfied); }
    if (in_.size() != file.recordLength) { return Word(kSwWrongLength); }
    const std::size_t n = file.Records();
    std::size_t r = 0;
    // The reversed rotation moves the last record to the front: A B C becomes C A B, and the copy
    // below overwrites C. Record 1 is thus the newest and the numbers of the others go up by one.
    if (file.kind == SimFile::Kind::Cyclic) {
        if ((header_[3] & 7) != 3) { return Error(kSwWrongP1P2, kSwIncorrectP1P2); }
        // The oldest record is overwritten and becomes record 1.
        std::rotate(file.data.rbegin(), file.data.rbegin() + file.recordLength, file.data.rend());
        r = 1;
    } else {
        switch (header_[3] & 7) {
        case 4: r = header_[2] == 0 ? record_ : header_[2]; break;
        // Updates do not wrap: going past the last record gives n + 1, which the check below
        // refuses.
        case 2: r = record_ + 1; break;
        case 3: r = record_ == 0 ? n : record_ - 1; break;
        default: return Error(kSwWrongP1P2, kSwIncorrectP1P2);
        }
        if (r == 0 || r > n) { return Error(kSwGsmOutOfRange, kSwRecordNotFound); }
    }
    record_ = r;
    std::copy(in_.begin(), in_.end(), file.data.begin() + static_cast<long>((r - 1) * file.recordLength));
    return {};
}

// SEEK (a SIM) and SEARCH RECORD's simple search (a UICC) for a pattern in a linear or cyclic
// file. A SIM compares the record's first octets and names the first match (type 2 with 9F 01
// for GET RESPONSE); a UICC finds the pattern anywhere in the record and lists every match from
// record P1 on, forward (P2 4) or backward (5). Nothing found: 94 04, or 62 82 on a UICC.
SimCard::Answer SimCard::Seek()
{
    SimFile& file = card_.files[current_];
    if (file.IsDirectory()) { return Error(kSwGsmNoEfSelected, kSwNoCurrentEf); }
    if (file.recordLength == 0) { return Error(kSwGsmFileInconsistent, kSwIncompatibleStructure); }
    if (file.invalidated) { return Error(kSwGsmInvalidated, kSwDataInvalidated); }
    if (!Allowed(file.read)) { return Error(kSwGsmAccessDenied, kSwSecurityNotSatisfied); }
    // A pattern longer than a record is refused here, which also keeps the comparisons below
    // inside one record.
    if (in_.empty() || in_.size() > file.recordLength) { return Word(kSwWrongLength); }
    const std::size_t n = file.Records();
    const std::uint8_t p1 = header_[2], p2 = header_[3];
    auto record = [&](std::size_t r) { return file.data.begin() + static_cast<long>((r - 1) * file.recordLength); };
    if (Uicc(header_[0])) {
        const std::uint8_t mode = p2 & 7;
        if (mode != 4 && mode != 5) { return Word(kSwIncorrectP1P2); }
        // P1 of 0 starts from the current record, so without one the search is refused.
        const std::size_t from = p1 == 0 ? record_ : p1;
        if (from == 0 || from > n) { return Word(kSwRecordNotFound); }
        Bytes found;
        // Searching backwards, r drops from 1 to 0 and ends the loop; forwards it ends at n + 1.
        for (std::size_t r = from; r >= 1 && r <= n; r = mode == 4 ? r + 1 : r - 1) {
            // The search is bounded by one record, so a pattern lying across two neighbouring
            // records is not a match.
            if (std::search(record(r), record(r) + file.recordLength, in_.begin(), in_.end()) != record(r) + file.recordLength) {
                found.push_back(static_cast<std::uint8_t>(r));
            }
        }
        if (found.empty()) { return Word(kSwNoMatch); }
        // The first record met in the direction of the search becomes current, which is the
        // highest match when going backwards.
        record_ = found.front();
        return Pending(std::move(found));
    }
    if (p1 != 0 || (p2 >> 4) > 1) { return Word(kSwWrongP1P2); }
    std::size_t r = 0, step = 1;
    switch (p2 & 0x0F) {
    case 0: r = 1; break;
    // Adding this wrapped unsigned value subtracts one, so a single loop serves both directions.
    case 1: r = n; step = static_cast<std::size_t>(-1); break;
    // Continues after the current record. From the last one it starts at n + 1, the loop does not
    // run, and the pattern counts as not found.
    case 2: r = record_ + 1; break;
    case 3: r = record_ == 0 ? n : record_ - 1; step = static_cast<std::size_t>(-1); break;
    default: return Word(kSwWrongP1P2);
    }
    for (; r >= 1 && r <= n; r += step) {
        if (std::equal(in_.begin(), in_.end(), record(r))) {
            record_ = r;
            if ((p2 >> 4) == 1) { return Pending({static_cast<std::uint8_t>(r)}); }
            return {};
        }
    }
    return Word(kSwGsmNotFound);
}

SimCard::Answer SimCard::GetResponse()
{
    if (response_.empty()) { return Error(kSwNoDiagnosis, kSwConditionsOfUse); }
    Answer a = Output(response_, true);
    // A wrong P3 yields no data and keeps the response for a second try. A shorter read that
    // succeeds discards the rest.
    if (!a.data.empty()) { response_.clear(); }
    return a;
}

SimSecret* SimCard::SecretFor(std::uint8_t p2, bool unblock)
{
    // A UICC names the second code 81 where a SIM uses 02. To unblock, a SIM names the first code
    // 00, not 01. Other references give null.
    if (Uicc(header_[0])) {
        if (p2 == 0x01) { return unblock ? &card_.puk1 : &card_.chv1; }
        if (p2 == 0x81) { return unblock ? &card_.puk2 : &card_.chv2; }
        return nullptr;
    }
    if (p2 == (unblock ? 0x00 : 0x01)) { return unblock ? &card_.puk1 : &card_.chv1; }
    if (p2 == 0x02) { return unblock ? &card_.puk2 : &card_.chv2; }
    return nullptr;
}

// VERIFY, CHANGE, DISABLE and ENABLE CHV.
SimCard::Answer SimCard::Verify()
{
    const std::uint8_t ins = header_[1];
    SimSecret* s = SecretFor(header_[3], false);
    // An empty code means that the card does not have this secret.
    if (s == nullptr || s->code.empty()) { return Error(kSwWrongP1P2, kSwReferencedDataNotFound); }
    // An empty VERIFY on a UICC is a question and costs no attempt: it answers 63 C3 with three
    // left, or success when no verification is needed.
    if (Uicc(header_[0]) && ins == kVerifyChv && in_.empty()) {
        if (s->verified || !s->enabled) { return {}; }
        return Word(TriesLeft(s->attempts));
    }
    // Codes are 8 octets; CHANGE sends the old one followed by the new.
    if (in_.size() != (ins == kChangeChv ? 16u : 8u)) { return Word(kSwWrongLength); }
    if (s->attempts == 0) { return Error(kSwGsmBlocked, kSwBlocked); }
    // Refused before the code is compared, so a command that does not fit the enabled state uses
    // no attempt.
    if ((ins == kVerifyChv && !s->enabled) || (ins == kDisableChv && !s->enabled) || (ins == kEnableChv && s->enabled)) {
        return Error(kSwGsmContradictsChvStatus, kSwDataInvalidated);
    }
    if (!std::equal(s->code.begin(), s->code.end(), in_.begin())) {
        // A wrong code also withdraws an earlier verification, closing the files that depended on
        // it.
        s->verified = false;
        --s->attempts;
        // The attempt that uses up the counter reports the block itself, not a count of zero.
        if (s->attempts == 0) { return Error(kSwGsmBlocked, kSwBlocked); }
        return Error(kSwGsmAccessDenied, TriesLeft(s->attempts));
    }
    // Success restores the full count, so just consecutive failures add up to a block.
    s->attempts = s->maxAttempts;
    s->verified = true;
    if (ins == kChangeChv) { s->code.assign(in_.begin() + 8, in_.end()); }
    if (ins == kDisableChv) { s->enabled = false; }
    if (ins == kEnableChv) { s->enabled = true; }
    return {};
}

SimCard::Answer SimCard::Unblock()
{
    SimSecret* puk = SecretFor(header_[3], true);
    SimSecret* pin = puk == &card_.puk1 ? &card_.chv1 : &card_.chv2;
    if (puk == nullptr || puk->code.empty()) { return Error(kSwWrongP1P2, kSwReferencedDataNotFound); }
    // As with VERIFY, an empty command on a UICC asks for the remaining attempts without using
    // one.
    if (Uicc(header_[0]) && in_.empty()) { return Word(TriesLeft(puk->attempts)); }
    // The unblocking code comes first, then 8 octets of the new code.
    if (in_.size() != 16) { return Word(kSwWrongLength); }
    if (puk->attempts == 0) { return Error(kSwGsmBlocked, kSwBlocked); }
    if (!std::equal(puk->code.begin(), puk->code.end(), in_.begin())) {
        // The unblocking code has a counter of its own; once it is used up, the check above
        // refuses even the right code.
        --puk->attempts;
        if (puk->attempts == 0) { return Error(kSwGsmBlocked, kSwBlocked); }
        return Error(kSwGsmAccessDenied, TriesLeft(puk->attempts));
    }
    puk->attempts = puk->maxAttempts;
    // Reached only with the right unblocking code. The new code replaces the old and ends up
    // enabled and verified, even if it had been disabled before.
    pin->code.assign(in_.begin() + 8, in_.end());
    pin->attempts = pin->maxAttempts;
    pin->enabled = true;
    pin->verified = true;
    return {};
}

// SRES and Kc as RUN GSM ALGORITHM gives them, with their length octets in a UICC's GSM context.
static Bytes GsmAnswer(bool uicc, const std::array<std::uint8_t, 4>& sres, const std::array<std::uint8_t, 8>& kc)
{
    Bytes r;
    // The length octets make 14 octets on a UICC, where a SIM answers 12.
    if (uicc) { r.push_back(4); }
    r.insert(r.end(), sres.begin(), sres.end());
    if (uicc) { r.push_back(8); }
    r.insert(r.end(), kc.begin(), kc.end());
    return r;
}

// RUN GSM ALGORITHM (CLA A0) and AUTHENTICATE (UICC) in the GSM and 3G contexts. With Milenage
// the GSM answer comes through the conversion functions c2, c3; COMP128v1 answers GSM only.
SimCard::Answer SimCard::Authenticate()
{
    const bool uicc = Uicc(header_[0]);
    // The algorithm depends on the place in the file tree: a SIM must be in its GSM directory, a
    // UICC in an application.
    if (!uicc && card_.files[currentDir_].fid != kDfGsm) { return Word(kSwGsmNoEfSelected); }
    if (uicc && card_.files[currentDir_].kind != SimFile::Kind::Adf) { return Word(kSwConditionsOfUse); }
    if (!Allowed(SimAccess::Chv1)) { return Error(kSwGsmAccessDenied, kSwSecurityNotSatisfied); }
    milenage::Block rand{};
    const bool gsmContext = !uicc || header_[3] == 0x80;
    std::size_t at = 0;
    if (!uicc) {
        if (in_.size() != 16) { return Word(kSwWrongLength); }
    } else if (header_[3] == 0x80) {
        if (in_.size() != 17 || in_[0] != 16) { return Word(kSwWrongLength); }
        at = 1;
    } else if (header_[3] == 0x81) {
        // Layout: length 16, RAND at 1-16, length 16, then AUTN from 18: the concealed sequence
        // number at 18-23, AMF at 24-25 and the MAC at 26-33.
        if (in_.size() != 34 || in_[0] != 16 || in_[17] != 16) { return Word(kSwWrongLength); }
        at = 1;
    } else {
        return Word(kSwIncorrectP1P2);
    }
    std::copy(in_.begin() + static_cast<long>(at), in_.begin() + static_cast<long>(at + 16), rand.begin());
    if (card_.algorithm == SimCardDescription::Algorithm::Comp128v1) {
        // A 2G algorithm: no AUTN to check and no CK, IK to give, so a 3G context is refused.
        if (!gsmContext) { return Word(kSwIncorrectP1P2); }
        const comp128v1::Output o = comp128v1::Compute(card_.ki, rand);
        return Pending(GsmAnswer(uicc, o.sres, o.kc));
    }

    std::array<std::uint8_t, 6> sqn = card_.sqn;
    std::array<std::uint8_t, 2> amf{};
    if (!gsmContext) {
        // The first run serves to obtain AK, which depends on the keys and RAND alone, so the
        // sequence number and AMF passed here do not matter.
        const milenage::Output keyOnly = milenage::Compute(card_.ki, card_.opc, rand, sqn, amf);
        for (int i = 0; i < 6; ++i) { sqn[i] = in_[18 + i] ^ keyOnly.ak[i]; }
        amf = {in_[24], in_[25]};
    }
    // In the 3G context this second run uses the recovered sequence number and AMF, so its MAC can
    // be compared with the one received.
    const milenage::Output o = milenage::Compute(card_.ki, card_.opc, rand, sqn, amf);
    std::array<std::uint8_t, 8> kc{};
    // Folds the 32 octets of CK and IK into the 8 of Kc; octet 0 is the XOR of CK's octets 0 and 8
    // and IK's 0 and 8.
    for (int i = 0; i < 8; ++i) { kc[i] = o.ck[i] ^ o.ck[i + 8] ^ o.ik[i] ^ o.ik[i + 8]; }
    if (gsmContext) {
        std::array<std::uint8_t, 4> sres{};
        for (int i = 0; i < 4; ++i) { sres[i] = o.res[i] ^ o.res[i + 4]; }
        return Pending(GsmAnswer(uicc, sres, kc));
    }
    // The MAC is checked before the sequence number, so a number that did not come from the key's
    // holder is neither compared nor stored.
    if (!std::equal(o.macA.begin(), o.macA.end(), in_.begin() + 26)) { return Word(kSwMacWrong); }
    // Arrays compare from the first octet, the most significant, so this is a numeric comparison.
    // An equal number is refused too, which stops a replayed challenge.
    if (!(sqn > card_.sqn)) {
        // Out of step: AUTS carries the card's sequence number for the network to resynchronise.
        const milenage::Output s = milenage::Compute(card_.ki, card_.opc, rand, card_.sqn, {0, 0});
        // Tag DC and 14 octets: the card's sequence number concealed with its own key stream (6),
        // then the MAC over it (8).
        Bytes r{0xDC, 14};
        for (int i = 0; i < 6; ++i) { r.push_back(card_.sqn[i] ^ s.akS[i]); }
        r.insert(r.end(), s.macS.begin(), s.macS.end());
        return Pending(r);
    }
    // The number advances after both checks pass; the GSM context and the failures leave it alone.
    card_.sqn = sqn;
    // Tag DB, then RES, CK, IK and Kc, each behind its length: 53 octets in all, announced as 61
    // 35.
    Bytes r{0xDB, 8};
    r.insert(r.end(), o.res.begin(), o.res.end());
    r.push_back(16);
    r.insert(r.end(), o.ck.begin(), o.ck.end());
    r.push_back(16);
    r.insert(r.end(), o.ik.begin(), o.ik.end());
    r.push_back(8);
    r.insert(r.end(), kc.begin(), kc.end());
    return Pending(r);
}

SimCard::Answer SimCard::Fetch()
{
    if (card_.proactive.empty()) { return Error(kSwGsmNoEfSelected, kSwConditionsOfUse); }
    commandFetched_ = true;
    // The command stays at the head of the queue until its terminal response, so a FETCH with the
    // wrong P3 can be repeated.
    return Output(card_.proactive.front(), false);
}

// The command details a proactive command or a terminal response starts its objects with
// (tag 01 or 81, length 3: number, type, qualifier); empty when there are none.
static Bytes CommandDetails(const Bytes& objects)
{
    // The mask drops the top bit of the tag, so 01 and 81 both pass. Objects that are too short or
    // begin differently give an empty result, which the caller takes as no match.
    if (objects.size() < 5 || (objects[0] & 0x7F) != 0x01 || objects[1] != 3) { return {}; }
    return Bytes(objects.begin() + 2, objects.begin() + 5);
}

// A terminal response answers the command fetched last: same number, type and qualifier
// (TS 102 223 6.8); only then is that command done and the next one announced.
SimCard::Answer SimCard::TerminalResponse()
{
    if (card_.proactive.empty()) { return Error(kSwGsmNoEfSelected, kSwConditionsOfUse); }
    const Bytes& command = card_.proactive.front();
    // The command's own tag and length come first: two octets, or three when the length is written
    // as 81 xx.
    const std::size_t head = command.size() > 1 && command[1] == 0x81 ? 3 : 2;
    const Bytes expected = command.size() > head ? CommandDetails(Bytes(command.begin() + head, command.end())) : Bytes{};
    const Bytes answered = CommandDetails(in_);
    // A response that does not match leaves the command queued and still marked as fetched, so
    // nothing new is announced.
    if (answered.empty() || answered != expected) { return Error(kSwNoDiagnosis, kSwIncorrectData); }
    card_.proactive.pop_front();
    commandFetched_ = false;
    return {};
}

// Envelopes by their tag (TS 102 223 7, TS 31.111 7): SMS-PP data download answers its
// acknowledgement's data (or is busy), call control its result; the others have no data.
SimCard::Answer SimCard::Envelope()
{
    // Recorded before any decision, so envelopes answered as busy are kept as well.
    card_.envelopes.push_back(in_);
    const std::uint8_t tag = in_.empty() ? 0 : in_[0];
    if (tag == 0xD1) {
        if (card_.smsPpBusy) { return Word(kSwToolkitBusy); }
        // Without a configured answer the envelope is simply accepted, like those with other tags.
        if (!card_.smsPpAnswer.empty()) { return Pending(card_.smsPpAnswer); }
    }
    if (tag == 0xD4 && !card_.callControlAnswer.empty()) { return Pending(card_.callControlAnswer); }
    return {};
}

SimCard::Answer SimCard::Invalidate() { return SetInvalidated(true); }

SimCard::Answer SimCard::Rehabilitate() { return SetInvalidated(false); }

SimCard::Answer SimCard::SetInvalidated(bool invalidate)
{
    SimFile& file = card_.files[current_];
    if (file.IsDirectory()) { return Error(kSwGsmNoEfSelected, kSwNoCurrentEf); }
    // Both directions need CHV1, whatever the file's own access conditions say.
    if (!Allowed(SimAccess::Chv1)) { return Error(kSwGsmAccessDenied, kSwSecurityNotSatisfied); }
    file.invalidated = invalidate;
    return {};
}

// The GSM answer to selecting a directory, and to STATUS.
Bytes SimCard::DirectoryAnswer(int index) const
{
    const SimFile& dir = card_.files[index];
    std::uint8_t dfs = 0, efs = 0;
    for (const SimFile& f : card_.files) {
        // Counts direct children only; files in deeper directories belong to their own parent's
        // count.
        if (f.parent == index) { ++(f.IsDirectory() ? dfs : efs); }
    }
    const auto counter = [](const SimSecret& s) {
        // The top bit says that the code exists, the rest is the attempts left: three left on an
        // existing code give 0x83.
        return static_cast<std::uint8_t>((s.code.empty() ? 0 : 0x80) | s.attempts);
    };
    // 22 octets. The 09 counts those after it: the characteristics, the two file counts, 04, 00
    // and the four code counters. The characteristics' top bit is set when CHV1 is disabled.
    return {0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(dir.fid >> 8), static_cast<std::uint8_t>(dir.fid),
            static_cast<std::uint8_t>(index == 0 ? 0x01 : 0x02), 0x00, 0x00, 0x00, 0x00, 0x00, 0x09,
            static_cast<std::uint8_t>(card_.fileCharacteristics | (card_.chv1.enabled ? 0x00 : 0x80)), dfs, efs, 0x04, 0x00,
            counter(card_.chv1), counter(card_.puk1), counter(card_.chv2), counter(card_.puk2)};
}

Bytes SimCard::FileAnswer(int index) const
{
    const SimFile& f = card_.files[index];
    const std::uint8_t structure = f.kind == SimFile::Kind::Linear ? 1 : f.kind == SimFile::Kind::Cyclic ? 3 : 0;
    // 15 octets. The access octet has the read condition in its high nibble and update in the low
    // one, taken straight from the enum's values, so those must stay as the card encodes them.
    return {0x00, 0x00, static_cast<std::uint8_t>(f.data.size() >> 8), static_cast<std::uint8_t>(f.data.size()),
            static_cast<std::uint8_t>(f.fid >> 8), static_cast<std::uint8_t>(f.fid), 0x04, 0x00,
            static_cast<std::uint8_t>(static_cast<unsigned>(f.read) << 4 | static_cast<unsigned>(f.update)), 0x44, 0x44,
            static_cast<std::uint8_t>(f.invalidated ? 0x00 : 0x01), 0x02, structure, f.recordLength};
}

// The UICC's file control parameters.
Bytes SimCard::Fcp(int index) const
{
    const SimFile& f = card_.files[index];
    Bytes t;
    switch (f.kind) {
    case SimFile::Kind::Transparent: AppendTlv(t, 0x82, {0x41, 0x21}); break;
    case SimFile::Kind::Linear:
    case SimFile::Kind::Cyclic:
        // Record files also state their record length and number of records, the latter in one
        // octet.
        AppendTlv(t, 0x82, {static_cast<std::uint8_t>(f.kind == SimFile::Kind::Linear ? 0x42 : 0x46), 0x21, 0x00, f.recordLength,
                            static_cast<std::uint8_t>(f.Records())});
        break;
    default: AppendTlv(t, 0x82, {0x78, 0x21}); break;
    }
    AppendTlv(t, 0x83, {static_cast<std::uint8_t>(f.fid >> 8), static_cast<std::uint8_t>(f.fid)});
    if (!f.aid.empty()) { AppendTlv(t, 0x84, f.aid); }
    if (f.IsDirectory()) {
        AppendTlv(t, 0xA5, {0x80, 0x01, card_.uiccCharacteristics});
        AppendTlv(t, 0x8A, {0x05});
        AppendTlv(t, 0x8B, {0x2F, 0x06, 0x01});
        // Shows which codes are enabled: the top bit for the first and the next for the second, so
        // both give 0xC0.
        const std::uint8_t keys = static_cast<std::uint8_t>((card_.chv1.enabled ? 0x80 : 0) | (card_.chv2.enabled ? 0x40 : 0));
        AppendTlv(t, 0xC6, {0x90, 0x01, keys, 0x95, 0x01, 0x08, 0x83, 0x01, 0x01, 0x83, 0x01, 0x81});
    } else {
        AppendTlv(t, 0x8A, {static_cast<std::uint8_t>(f.invalidated ? 0x04 : 0x05)});
        AppendTlv(t, 0x8B, {0x6F, 0x06, 0x01});
        AppendTlv(t, 0x80, {static_cast<std::uint8_t>(f.data.size() >> 8), static_cast<std::uint8_t>(f.data.size())});
        // The short identifier fills the upper five bits, so 6 is written as 0x30; files without
        // one omit the object.
        if (f.sfi != 0) { AppendTlv(t, 0x88, {static_cast<std::uint8_t>(f.sfi << 3)}); }
    }
    Bytes fcp;
    // The outer object is written last because its length is known only when the inner ones are
    // complete.
    AppendTlv(fcp, 0x62, t);
    return fcp;
}

}  // namespace sim
