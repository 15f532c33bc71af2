// What a status word means for the engine: done, worth another attempt, or final.
#include "sim_t0.h"

// Sorts a status by its first byte, and for 69, 6A and 92 by the second too, and leaves in the
// same struct the number of bytes still to be collected.
extern "C" SimAnswerState_t sim_TestSW1SW2(SimStatus_t* s, u8 flag)
{
    s->GetResponseLength = 0;
    switch (s->Sw1) {
    case 0x60:
        s->Sw1 = 0x90;
        s->Sw2 = 0x00;
        return RIGHT;
    case 0x61: case 0x63: case 0x6C: case 0x90:
        return RIGHT;
    case 0x62: case 0x64: case 0x65: case 0x67: case 0x68: case 0x94: case 0x98:
        return ERROR_NO_RETRY;
    case 0x69:
        return s->Sw2 == 0x83 ? RIGHT : ERROR_NO_RETRY;
    case 0x6A:
        return s->Sw2 == 0x82 || s->Sw2 == 0x83 ? ERROR_NO_RETRY : ERROR_RETRY;
    case 0x6B: case 0x6D: case 0x6E: case 0x6F: case 0xFF:
        return ERROR_RETRY;
    case 0x91:
        // A length byte of 0 stands for 256, so 91 00 gives 256 and 91 1A gives 26.
        s->FetchLength = s->Sw2 == 0 ? 256 : s->Sw2;
        return RIGHT;
    case 0x92:
        return s->Sw2 == 0x40 ? ERROR_RETRY : ERROR_NO_RETRY;
    case 0x93:
        s->Sw1 = 0x90;
        return RIGHT;
    case 0x9E: case 0x9F:
        s->GetResponseLength = s->Sw2;
        return RIGHT;
    default:
        // Only flag 1 replaces an unknown status by FF FF; otherwise the card's bytes stay.
        if (flag == 1) { s->Sw1 = s->Sw2 = 0xFF; }
        return ERROR_RETRY;
    }
}
