// What the result, cell and synchronisation files share inside layer 1.
#pragma once

#include "cs_types.h"
#include "l1_near.h"
#include "l1_ctx.h"
#include "l1_trace.h"
#include "sxs_io.h"

namespace l1sync {

constexpr u8 kNull = L1_STATE_NULL, kSearch = L1_STATE_SEARCH, kIdle = L1_STATE_IDLE;
constexpr u8 kDedicated = L1_STATE_DEDICATED, kPacket = L1_STATE_PACKET;

constexpr u32 kTrcErr = L1_ERR_TRC;
constexpr u32 kTrcSynch = L1S_TRC;
constexpr u32 kTrcMeas = L1S_TRC;

constexpr u8 kRrMbx = 3;
constexpr u8 kLapMbx = 4;
constexpr u8 kCbMbx = 17;
constexpr u8 kCsdMbx = 26;


inline u32 OtherSim(u32 sim) { return sim ^ 1u; }
inline u8 StateOf(u32 sim) { return l1_Ctx.State[sim]; }
inline bool IsServing(const l1_Cell_t* cell) { return (cell->Status & L1_CELL_SERVING) != 0; }
inline bool Busy(u8 state) { return state >= kDedicated; }

// Frame load marks: half-timeslot units of 312 quarter bits, unit k from (k - 2) x 312.
u16 LoadUnits(s32 start, s32 length);
// Marks the units of the next frame busy; false (nothing marked) when one is taken.
bool TakeNextFrame(u16 units);
bool NextFrameFree(u16 units);
// A window index of the frame under preparation.
u8 AllocWin();

// Programs the SCH window of a cell whose timing is known in the next frame and reads its
// result three frames later.
enum : u8 { kSchNotPlaced, kSchFailed, kSchDecoded };
u8 ReadSch(l1_Cell_t& cell);

// Where the cell's frame that holds an FCCH burst starts: the search result counts symbols from
// the window's date (`open`, in the frame after `openFn - 1`) to 145 symbols into the burst.
// Returns that frame's number on the layer's clock and puts its quarter bit in qbOf.
u32 FcchFrame(s32 open, s16 tof, u32 openFn, s16& qbOf);

// A new message {Id, SimId, body} from the kernel's heap, body zeroed.
void* NewMsg(u32 id, u32 sim, u32 bodySize);
template <typename T>
T* MsgBody(void* msg) { return reinterpret_cast<T*>(static_cast<u8*>(msg) + 8); }

}  // namespace l1sync
