// The stack at the "API" message boundary, scripted for the SIM service's unit tests: a card of
// files, PIN answers and reset answers that answers each API_SIM_ request the framework sent,
// played from the requester task so that everything an answer causes has happened before the
// next one; and the power-on shell's place, which records the events sent to it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "cfw_fixture.h"
#include "cfw_sim_core.h"
#include "sim_file_table.h"

namespace sim_test {

using Bytes = std::vector<UINT8>;

// The events the power-on shell received (its UTI 0x100), in order.
std::vector<CFW_EV>& Shell();
// Registers the recorder in the shell's place; call after the framework's power-on.
void ListenAsShell();
// The codes (nParam1) of the EV_CFW_SIM_STATUS_IND the shell received.
std::vector<UINT32> StatusCodes();
// Events delivered to the application side with this id.
std::vector<COS_EVENT> AppEvents(UINT32 id);

struct Sw {
    UINT8 sw1 = 0x90, sw2 = 0x00;
};

struct Ef {
    Bytes status;               // the ELEMFILESTATUS answer's data (GSM EF status or a USIM FCP)
    Sw statusSw;
    Bytes data;                 // transparent contents
    std::vector<Bytes> records; // record contents, record 1 first
    Sw readSw;
    Sw rehabilitateSw;
};

// Files by what the card answers: a status only, transparent contents, records.
inline Ef StatusOnly(Bytes status) { Ef e; e.status = std::move(status); return e; }
inline Ef Transparent(Bytes status, Bytes data) { Ef e; e.status = std::move(status); e.data = std::move(data); return e; }
inline Ef Records(Bytes status, std::vector<Bytes> records) { Ef e; e.status = std::move(status); e.records = std::move(records); return e; }

struct ResetAnswer {
    UINT8 result = 2;
    Sw sw;
    UINT8 usim = 0;
};

class ScriptedCard {
public:
    std::deque<ResetAnswer> resets;       // one per reset; the last one repeats
    std::map<UINT8, Ef> files;            // by stack file number; others answer 94 04
    Bytes dfStatus;                       // the DEDICFILESTATUS answer's data
    Sw dfSw;
    Bytes selectFcp;                      // the application's FCP
    Sw selectSw;
    std::deque<Sw> verify, unblock;       // one per request; 90 00 when none is left
    // The answers to a USIM's counter queries (VERIFY or UNBLOCK of reference 0 or 3 with
    // an all-zero value): PIN1, PIN2, PUK1, PUK2.
    Sw pin1Query{0x63, 0xC3}, pin2Query{0x63, 0xC3}, puk1Query{0x63, 0xCA}, puk2Query{0x63, 0xCA};
    // Changes an answer before it is sent (a card answering garbage).
    std::function<void(UINT32 id, Bytes& body)> corrupt;
    // Requests it leaves unanswered (a card that fell mute).
    std::function<bool(const cfw_test::StackMsg&)> mute;

    // Answers every request sent since the last call and those they cause, up to `limit`;
    // the number answered.
    size_t Drive(size_t limit = 200);
    // Leaves the requests sent so far to an earlier card.
    void SkipSent() { next_ = cfw_test::Stack().size(); }
    // Starts this card as a card inserted into slot 0 is started (CFW_SimInit) and answers
    // everything the start asks.
    void Boot(CFW_SIM_ID sim = CFW_SIM_0);
    // The requests with this id, in order.
    std::vector<cfw_test::StackMsg> Sent(UINT32 id) const;

private:
    size_t next_ = 0;
    std::optional<Bytes> Answer(const cfw_test::StackMsg& req, UINT32& id);
};

// A GSM EF's status: size, record length, whether it is not invalidated.
Bytes GsmEf(UINT16 size, UINT8 recordLength = 0, bool valid = true);
// A GSM directory status: the four CHV status octets and CHV1 disabled or not.
Bytes GsmDf(UINT8 chv1, UINT8 unblock1, UINT8 chv2, UINT8 unblock2, bool chv1Disabled = false);
// A USIM EF's FCP: transparent when records is 0.
Bytes UsimEf(UINT16 size, UINT8 recordLength = 0, UINT8 records = 0);
// An application FCP with a PIN status template enabling PIN1 (or not) and PIN2.
Bytes UsimAdf(bool pin1Enabled);
// An EF DIR record naming `aid`.
Bytes DirRecord(const Bytes& aid, UINT8 recordLength = 0x20);
extern const Bytes kUsimAid;

// A GSM card that needs no PIN, with its start-up files; a USIM likewise.
ScriptedCard GsmCard(bool pinEnabled = false);
ScriptedCard UsimCard(bool pinEnabled = false);

}  // namespace sim_test
