// A SIM card in a slot, answering at the T=0 character level: its answer to reset, the
// protocol and parameter selection, procedure bytes, data and status words, from a description
// of its files (GSM and USIM applications), its PIN/PUK counters, pending proactive commands and
// its authentication key. A test or a user describes a card in a small JSON file.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// Supply classes of a card slot (ISO/IEC 7816-3): A 5 V, B 3 V, C 1.8 V.
enum class SimSupply : std::uint8_t { Off, ClassA, ClassB, ClassC };

enum class SimAccess : std::uint8_t { Always = 0, Chv1 = 1, Chv2 = 2, Adm = 4, Never = 15 };

struct SimFile {
    enum class Kind : std::uint8_t { Mf, Df, Adf, Transparent, Linear, Cyclic };
    Kind kind = Kind::Transparent;
    std::uint16_t fid = 0;
    int parent = -1;                 // index of the directory holding it; -1 for the MF
    Bytes aid;                       // an application's identifier (ADF only)
    Bytes data;                      // transparent contents, or the records one after another
    std::uint8_t recordLength = 0;
    SimAccess read = SimAccess::Always;
    SimAccess update = SimAccess::Chv1;
    bool invalidated = false;
    std::uint8_t sfi = 0;            // short file identifier; 0 none

    bool IsDirectory() const { return kind == Kind::Mf || kind == Kind::Df || kind == Kind::Adf; }
    std::size_t Records() const { return recordLength == 0 ? 0 : data.size() / recordLength; }
};

struct SimSecret {
    Bytes code;                      // the digits as characters, padded to 8 (16 for none)
    std::uint8_t attempts = 3;       // attempts left
    std::uint8_t maxAttempts = 3;
    bool enabled = true;             // a disabled CHV is not asked for
    bool verified = false;
};

struct SimCardDescription {
    Bytes atr;                       // from TS; TA1 tells the fastest rate the card accepts
    unsigned supplies = 0x6;         // classes the card works at: bit 0 A, bit 1 B, bit 2 C
    std::uint8_t fileCharacteristics = 0x90;   // the GSM directory answer's byte 14
    std::uint8_t uiccCharacteristics = 0x71;   // in a UICC directory's FCP (clock stop)
    SimSecret chv1, puk1, chv2, puk2;
    // The card's authentication algorithm: Milenage (3G and, converted, GSM) or COMP128v1
    // (GSM only, on a SIM or in a USIM's GSM context).
    enum class Algorithm : std::uint8_t { Milenage, Comp128v1 } algorithm = Algorithm::Milenage;
    std::array<std::uint8_t, 16> ki{};           // Milenage's K or COMP128's Ki
    std::array<std::uint8_t, 16> opc{};
    std::array<std::uint8_t, 6> sqn{};         // the highest sequence number accepted so far
    std::deque<Bytes> proactive;               // proactive commands the card holds for FETCH
    // The toolkit's envelopes: what the card answers SMS-PP data download (the RP-ACK's user
    // data; empty: 90 00) unless it is busy (93 00), and call control (its result; empty:
    // allowed without modification, 90 00). The envelopes it took, in order.
    Bytes smsPpAnswer;
    bool smsPpBusy = false;
    Bytes callControlAnswer;
    std::vector<Bytes> envelopes;
    std::vector<SimFile> files;                // files[0] is the MF
};

// Bytes from hex digits, spaces and colons between them allowed; false for anything else or an
// odd digit count.
bool HexBytes(const char* text, Bytes& out);
Bytes HexBytes(const char* text);     // empty on bad text

// Reads a description from JSON text; false with a reason for text that describes no card.
bool ParseSimCardDescription(const std::string& json, SimCardDescription& card, std::string& error);
bool LoadSimCardDescription(const std::string& path, SimCardDescription& card, std::string& error);
// The test card used when nothing else is put in a slot: a UICC with GSM and USIM
// applications, PIN 1234 enabled, a Milenage key, one pending proactive command.
const std::string& DefaultSimCardJson();

class SimCard {
public:
    explicit SimCard(SimCardDescription description);

    // Electrical side. A card answers only when powered at a class it works at; a reset
    // ends whatever exchange was going on.
    void Supply(SimSupply supply);
    SimSupply Supplied() const { return supply_; }
    Bytes Reset();                                   // the ATR, or nothing
    std::pair<std::uint16_t, std::uint8_t> Rate() const { return {f_, d_}; }   // negotiated F, D

    // One character from the terminal; returns the characters the card sends back.
    Bytes Receive(std::uint8_t c);

    // The commands it has answered (CLA INS P1 P2 P3, data in, data out, SW1 SW2): the APDU log.
    struct Apdu {
        Bytes header;
        Bytes in;
        Bytes out;
        std::uint8_t sw1 = 0, sw2 = 0;
        Bytes Wire() const;     // header, the data that went either way, status: as a tracer logs it
    };
    const std::vector<Apdu>& Log() const { return log_; }
    // Sends characters one at a time rather than all after one INS procedure byte.
    void SetByteByByte(bool on) { byteByByte_ = on; }
    // The next `n` command headers go unanswered, as from a card that missed them.
    void MissHeaders(unsigned n) { missHeaders_ = n; }

    SimCardDescription& Description() { return card_; }
    const SimFile* Find(std::uint16_t dfOrAdf, std::uint16_t fid) const;

private:
    enum class Phase : std::uint8_t { Mute, AfterAtr, Pps, Header, Data };
    struct Answer {
        Bytes data;
        std::uint8_t sw1 = 0x90, sw2 = 0x00;   // done
        std::uint16_t Sw() const { return static_cast<std::uint16_t>(sw1 << 8 | sw2); }
    };
    // An instruction the card knows: its code, name, what P3 counts and its handler.
    struct Instruction;
    static const Instruction* FindInstruction(std::uint8_t ins);
    // An answer of a status word alone.
    static Answer Word(std::uint16_t sw) { return {{}, static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)}; }

    bool Uicc(std::uint8_t cla) const { return (cla & 0xF0) != 0xA0; }
    Bytes OnHeader();
    Bytes Finish(Answer a, bool withOutput);
    Answer Execute();
    Answer Select();
    Answer ReadBinary();
    Answer UpdateBinary();
    Answer ReadRecord();
    Answer UpdateRecord();
    Answer Seek();
    Answer Status();
    Answer GetResponse();
    Answer Verify();
    Answer WrongLength(std::size_t correct) const;
    Answer Output(Bytes data, bool shorterAllowed) const;
    int EfForSfi(std::uint8_t sfi) const;
    Answer Unblock();
    Answer Authenticate();
    Answer Fetch();
    Answer TerminalResponse();
    Answer Envelope();
    Answer Invalidate();
    Answer Rehabilitate();
    Answer SetInvalidated(bool invalidate);
    Answer TerminalProfile();
    Answer Sleep();
    // The status word a SIM (CLA A0) or a UICC gives for the same failure.
    Answer Error(std::uint16_t gsm, std::uint16_t uicc) const;
    Answer Pending(Bytes response);
    bool Allowed(SimAccess access) const;
    SimSecret* SecretFor(std::uint8_t p2, bool unblock);
    Bytes DirectoryAnswer(int index) const;
    Bytes FileAnswer(int index) const;
    Bytes Fcp(int index) const;
    int Child(int parent, std::uint16_t fid) const;
    int Application() const;

    SimCardDescription card_;
    SimSupply supply_ = SimSupply::Off;
    Phase phase_ = Phase::Mute;
    Bytes pps_;
    Bytes header_;
    Bytes in_;
    std::uint16_t f_ = 372;
    std::uint8_t d_ = 1;
    int current_ = 0;           // selected file (index into files)
    int currentDir_ = 0;        // selected directory
    std::size_t record_ = 0;    // current record of the selected file, 1-based; 0 none
    std::uint16_t responseLength_ = 0;
    Bytes response_;            // for GET RESPONSE
    bool profileDone_ = false;
    bool commandFetched_ = false;   // the terminal holds the first command until its terminal response
    bool byteByByte_ = false;
    unsigned missHeaders_ = 0;
    std::vector<Apdu> log_;
};

}  // namespace sim
