// MM in the booted kernel for the GPRS machine's tests, on the CS machine's bench (the real
// "Sim" task, recording doubles of RR, RLU, LLC, SM, SNDCP, SMS and the stack interface task).
// The test plays LLC's queue for SAPI 1: it announces a queue of its own and takes the GMM
// messages MM puts there, with their transmission reference, which it reports back as RLU would.
#pragma once

#include <optional>
#include <vector>

#include "itf_llc.h"
#include "mmc_bench.h"

namespace mmp_bench {

using mmc_bench::Bytes;

// Network modes of operation as the cell indication carries them.
constexpr u8 kNmoI = 0;
constexpr u8 kNmoII = 1;
constexpr u8 kGprsServ = 0x82;   // normal service in a GPRS cell

// Boots MM and runs the scenario; afterwards the stack stops and whatever GMM still sends is
// taken from the queue, so that the bench's block count holds.
void RunGmm(void (*scenario)(), sim::Time limit = sim::Seconds(3600));

// 262-01, LAC 0x0002: the cells' location area unless a test says otherwise.
inline const Bytes kLai{0x62, 0xF2, 0x10, 0x00, 0x02};
// The SIM opened (valid; updated in `lai`, so that the CS machine keeps out of the way),
// capabilities built, the stack started, LLC's SAPI-1 queue announced.
void Start(const Bytes& imsi = mmc_bench::kImsiOrdinary, const Bytes& lai = kLai);
// RR's cell indication of a cell; without the attach flag unless asked (the CS machine then
// stays idle, attached without a procedure of its own).
void GprsCell(const Bytes& lai, u8 rac = 1, u8 nmo = kNmoII, u8 serv = kGprsServ, u16 arfcn = 20, u8 attFlag = 0);

struct Uplink {
    Bytes l3;
    llc_UnitDataReq_t hdr{};
};
// The next GMM message MM gave LLC within limitMs.
std::optional<Uplink> NextGmm(u32 limitMs = 2000, u32 stepMs = 5);
// None comes within limitMs.
bool NoGmm(u32 limitMs, u32 stepMs = 5);
// RLU's report that the message went out.
void Sent(const Uplink& up);
// RLU's report that it deleted the message before it went.
void Deleted(const Uplink& up);
// A downlink GMM (or other PD) message from LLC.
void Dl(const Bytes& l3);
void Post(u32 id, const Bytes& body);

u8 State();
bool Timer(u32 id);
// RR_RAUPD_STA statuses, in order, taken out.
std::vector<u8> RauStatuses();
// The messages of `id` taken out, bodies only.
std::vector<Bytes> Bodies(u32 id);
// GMM's purges of its own messages still queued in RLU (RLU_PURGE_REQ for its signalling), taken
// out with the other RLU_PURGE_REQ.
size_t SignallingPurges();

// A fresh SIM in kLai asks to attach and the request goes out: TRUE when it did.
bool AttachSent();
// The attach of a fresh SIM up to REG: ATTACH REQUEST sent, the accept (default: GPRS only,
// RAI of the cell, P-TMSI 0x0A0B0C0D, T3312 54 min, READY timer absent) and the complete.
void AttachToReg(const Bytes& accept = {});
// ATTACH ACCEPT with the given result half octet, T3312 54 minutes, P-TMSI when asked, for
// the last cell's LAI and RAC 1; optional IEs in their order: `before` the P-TMSI (READY
// timer), `after` it (MS identity, GMM cause, T3302).
Bytes AttachAccept(u8 result = 0x01, bool withPtmsi = true, const Bytes& after = {}, const Bytes& before = {});
// ROUTING AREA UPDATE ACCEPT (9.4.15): force to standby and update result, T3312 1 minute, the
// last cell's LAI with `rac`, then `extra` IEs.
Bytes RauAccept(u8 resultAndStandby, u8 rac, const Bytes& extra = {});
extern const Bytes kPtmsi;   // 0x0A0B0C0D

}  // namespace mmp_bench
