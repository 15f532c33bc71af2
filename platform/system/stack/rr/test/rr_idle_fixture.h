// A started kernel with one SIM's fresh RR context for the idle-mode functions: the kernel queues
// of the idle data, a BA list, neighbours in SynchQ and a serving cell, all freed at the end.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "rr_cell.h"
#include "rr_ctx.h"

namespace rr_idle_test {

// Runs body on the kernel with SIM sim's context fresh (rri_Init run) and mailboxes 0..17.
void OnKernel(u32 sim, const std::function<void()>& body);

// A BA list of these carriers.
void SetBaList(std::initializer_list<u16> arfcns);
// A cell record with reselection parameters of an ordinary cell of PLMN 001-01 in LAC 1.
rr_Cell_t* MakeCell(bool main, u16 arfcn, u8 rla, u8 idxBa);
// The serving cell on arfcn.
rr_Cell_t* Serving(u16 arfcn, u8 rla);
// A synchronised neighbour with its SI3 read, queued in SynchQ on its BA element.
rr_Cell_t* Neighbour(u16 arfcn, u8 rla);

// Messages waiting in a mailbox, oldest first (freed).
struct Msg {
    u32 id;
    std::vector<u8> body;
};
std::vector<Msg> Take(u8 mbx);

}  // namespace rr_idle_test
