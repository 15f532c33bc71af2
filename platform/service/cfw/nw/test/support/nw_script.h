// The network service in the framework task over the scripted stack interface task: the stack's
// reports as bodies, the power-on shell's place that keeps the events sent to it, the framework's
// events to the application by id, and a double of the packet-data service the network calls.
#pragma once

#include <string>
#include <vector>

#include "cfw_fixture.h"
#include "cfw_nw.h"
#include "nw_internal.h"

namespace nw_test {

using Bytes = std::vector<UINT8>;

// An event as the application side or the shell received it.
struct Ev {
    UINT32 id, p1, p2;
    UINT16 uti;
    UINT8 type, sim;
};
std::vector<Ev> AppEvents(UINT32 id);
std::vector<Ev> ShellEvents(UINT32 id);

// The stack's bodies. LAI: PLMN 001-01, the LAC given; the cause of a refusal that stands.
Bytes Cs(UINT8 status, UINT16 lac = 1, UINT8 roaming = 0, const UINT8 (&plmn)[3] = {0x00, 0xF1, 0x10},
         UINT8 cause = 0);
Bytes Ps(UINT8 status, UINT8 cause = 0, UINT16 lac = 1, UINT16 cell = 0x0203);
Bytes Qual(UINT8 rssi, UINT8 rxQual = 0);

class NwTest : public cfw_test::CfwTest {
protected:
    void SetUp() override;
};

// Powers the framework on with the NV record's defaults (the network service starts the stack
// for SIM 0, as NV says) and registers the shell's recorder.
void StartNetwork();
// Starts and registers SIM 0 on 001-01 (a start and a CS report of status 1).
void Register();
// Lets `ticks` of simulated time pass.
void Wait(UINT32 ticks);

}  // namespace nw_test
