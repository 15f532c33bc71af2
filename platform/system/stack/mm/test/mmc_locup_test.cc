// Location updating by the circuit-switched machine, MM in the booted kernel with the real
// "Sim" task: the request as tshark reads it, the accept stored on the card, the attempt counter
// with T3211 and T3212, and the reject causes.
#include <gtest/gtest.h>

#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_tools.h"
#include "mmc_bench.h"
#include "mmc_proc.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "sxr_queu.h"
#include "tshark_peer.h"

namespace {

using namespace mmc_bench;

// LOCATION UPDATING ACCEPT (TS 24.008 9.2.13): LAI 001-01/0x0001, TMSI 0x12345678.
const Bytes kAcceptWithTmsi{0x05, 0x02, 0x00, 0xF1, 0x10, 0x00, 0x01, 0x17, 0x05, 0xF4, 0x12, 0x34, 0x56, 0x78};

// One updating up to the network's answer: the request, the connection.
Bytes UpdatingRequested()
{
    const auto req = Next(RR_CONNECT_REQ);
    EXPECT_TRUE(req.has_value());
    if (!req) { return {}; }
    EXPECT_EQ(EstCause(*req), MMC_EST_LOCUP);
    ConnectCnf();
    EXPECT_EQ(State(), MMC_WNKRSP);
    return L3(*req);
}

TEST(MmcLocationUpdating, AcceptWithTmsiIsStoredOnTheCardAndConfirmed)
{
    RunMm([] {
        OpenSim(kImsiTest);
        StartStack();
        Cell(kLaiTest);
        const Bytes request = UpdatingRequested();
        // tshark reads the request as MM set it: a normal updating from the SIM's invalid LAI,
        // with the IMSI, no key.
        ExpectTsharkReadsTheSame({{"LOCATION UPDATING REQUEST", Gsmtap::DtapUplink, request,
                                   {{"gsm_a.dtap.msg_mm_type", "0x08"}, {"gsm_a.dtap.updating_type", "0"},
                                    {"gsm_a.dtap.ciphering_key_sequence_number", "7"}, {"e212.imsi", "001010123456789"},
                                    {"gsm_a.lac", "0xfffe"}}}});
        Forget();
        Air(kAcceptWithTmsi);
        const auto complete = Next(RR_DATA_REQ);
        ASSERT_TRUE(complete.has_value());
        EXPECT_EQ(L3(*complete), (Bytes{0x05, 0x1B}));   // TMSI REALLOCATION COMPLETE
        EXPECT_EQ(LocUpStatuses(), (std::vector<u8>{MMC_STA_UPDATED}));
        EXPECT_EQ(State(), MMC_WNKCMD);
        task_bench::Sleep(2000);   // the card's update, not waited for
        EXPECT_EQ(CardLoci(), (Bytes{0x12, 0x34, 0x56, 0x78, 0x00, 0xF1, 0x10, 0x00, 0x01, 0x0A, 0x00}));
        ReleaseInd();
        EXPECT_EQ(State(), MMC_IDLE);
        EXPECT_TRUE(TimerRunning(MMC_T3212_EXP));
        EXPECT_FALSE(TimerRunning(MMC_T3211_EXP));
    });
}

}  // namespace
