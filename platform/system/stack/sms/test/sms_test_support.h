// The "SMS" task on the task bench, with recording doubles of MM (mailbox 5) and of the stack
// interface task (mailbox 10). A scenario plays the framework and the network by posting to the
// task's mailbox; what reached the doubles is read back as one line per message:
//   "ESTAB_REQ 09 04", "RELEASE_REQ 09", "ESTAB_IND 89", "CS <CP hex>", "GPRS <CP hex>",
//   "ACK_IND <data hex>", "ERROR_IND <type> <len> <causes> [<data hex>]",
//   "RECEIVE_IND <address hex> <TPDU hex>".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api_msg.h"
#include "sms.h"
#include "task_bench.h"

namespace sms_test {

using Bytes = task_bench::Bytes;

// The stack interface task's service centre address in the tests: +33689004000.
inline const Bytes kSc = {0x91, 0x33, 0x86, 0x09, 0x40, 0x00, 0xF0};
// An SMS-SUBMIT of "Test" to 0600000000 (16 octets).
inline const Bytes kSubmit = {0x01, 0x84, 0x0A, 0x81, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xD4, 0xF2, 0x9C, 0x0E};

Bytes FromHex(const std::string& hex);
std::string Hex(const Bytes& bytes);

// Boots the task with the doubles and runs the scenario; MM's test-SIM rule says SIM 0 is a test
// SIM when `testSim`. The bench checks that no block is left behind.
void RunSms(const std::function<void()>& scenario, bool testSim = false, u64 limitSeconds = 600);
// The same with another double at MM's mailbox.
void RunSmsWithMm(const sxs_TaskParse_t& mm, const std::function<void()>& scenario, bool testSim = false,
                  u64 limitSeconds = 600);

// ---- The framework's side ----
void Send(const Bytes& tpdu, u8 path = 0, u8 concat = 0, const Bytes& address = kSc);
void SendMma(u8 path);
void Ack(u8 path, const Bytes& data = {});
void Error(u8 path, u8 causeLen, u8 cause, u8 cause2 = 0, const Bytes& data = {});
// A message to the task's mailbox, and a short pause for it to run.
void Post(u32 id, const Bytes& body, u32 sim = 0);

// ---- MM's and the network's side ----
// A CP message from the network: MM_DATA_IND on path 0, MMP_DATA_IND on path 1.
void Net(const Bytes& cp, u8 path = 0);
void NetHex(const std::string& hex, u8 path = 0);
void EstabCnf(u8 pdti = 0x09);
void ReleaseInd(u8 pdti = 0x09);

// What reached the doubles since the last call, one line a message.
std::vector<std::string> Log();
// The same lines with the simulated time they arrived at.
struct Line {
    std::string text;
    u64 at;
};
std::vector<Line> Timed();

// The network's CP-DATA carrying the RP message `rp` in the transaction `pdti`.
Bytes CpData(u8 pdti, const Bytes& rp);

}  // namespace sms_test
