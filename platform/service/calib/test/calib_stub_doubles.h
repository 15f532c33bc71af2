// Doubles of the stub's neighbours: the physical layer records the windows the stub asks for and
// gives scripted results; the RF drivers record the tool's requests; the non-signalling test
// counts its calls. The RF drivers' doubles fail the test when given a band or bound they would
// refuse, as the real ones stop the system.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "cs_types.h"
#include "spc_mailbox.h"

namespace stub_doubles {

struct TxWindow {
    UINT16 arfcn;
    INT16 start;
    UINT8 bitmap;
    UINT8 power[4];
    int dacSel;              // -1 for a PCL window
};

struct BurstWindow {
    UINT16 arfcn;
    INT16 start;
    UINT8 bufIdx;
    UINT8 bstIdx;
    UINT8 tsc;
};

using SpeechFifo = void (*)(const SPC_MBOX_SPEECH_DEC_IN_T*, SPC_MBOX_SPEECH_ENC_OUT_T*);

struct Call {
    std::string name;
    std::int64_t arg;
};

struct Record {
    std::vector<TxWindow> tx;
    std::vector<UINT16> monWindows;          // channel of each monitoring window
    std::vector<UINT16> burstWindows;
    std::vector<BurstWindow> burstWindowDetails;
    int fchWindows = 0;
    UINT32 schWindows = 0;
    INT16 schWindowStart = 0;
    int framesStarted = 0;
    int framesEnded = 0;
    std::vector<UINT8> bandInits;            // band map of each initialisation
    std::vector<Call> rfd;                   // the RF drivers' calibration hooks
    std::vector<UINT8> light;                // the glowing light's level per frame
    int nstOpened = 0;
    int nstParsed = 0;
    int nstProcessed = 0;
    int nstIdled = 0;
    UINT32 nstRequest = 0;                   // what calib_GetReqState answers
    int shutdowns = 0;
    // Scripted results.
    UINT8 monPower = 0;
    UINT8 burstPower = 0;
    INT16 dcI = 0;
    INT16 dcQ = 0;
    int dcStep = 0;                          // each DC offset read adds this to I and subtracts it from Q
    std::deque<INT16> fchOffsets;            // each FCCH poll finds the next one; none: not found
    bool schFound = false;
    UINT8 schData[4] {};
    INT8 schTOf = 0;
    INT16 schFOf = 0;
    std::vector<INT32> frequencyTunings;
    std::vector<UINT16> synchChanges;
    // The traffic channel.
    std::vector<std::string> tchCalls;       // "start <mode> <tn>", "stop", "loop <mode>", "dtx <on>", ...
    std::vector<std::vector<UINT8>> encoded; // each block given to the encoder (23 octets)
    std::deque<std::vector<UINT8>> speechFrames;   // the BCPU's next decoded frames (260 bits), handed
                                                   // to the speech FIFO by each block read
    SpeechFifo speechFifo = nullptr;                // what the board registers with the layer
    int blockReads = 0;
};
extern Record g;
void Reset();

}  // namespace stub_doubles
