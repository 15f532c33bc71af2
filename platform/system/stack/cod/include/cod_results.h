// Results shared by every coder: 0 or more is the number of bits consumed (decoders) or
// written (encoders); the negative values below are failures.
#pragma once

constexpr int COD_ERR_MISMATCH = -1;           // CSN.1 description not matched, or an encoder error
constexpr int COD_ERR_NOT_IN_SET = -2;         // message not in the dispatcher's set
constexpr int COD_ERR_UNSKIPPABLE_IE = -3;     // an IE in the way cannot be skipped
constexpr int COD_ERR_END_WITHOUT_STOP = -4;   // end reached while scanning without a stop list
constexpr int COD_ERR_MISSING_COND_IE = -5;
constexpr int COD_ERR_UNEXPECTED_COND_IE = -6;
constexpr int COD_ERR_TOO_SHORT = -7;          // message too short for a mandatory field
constexpr int COD_ERR_COND_IE_BAD = -8;        // a conditional IE cannot be decoded or is cut
constexpr int COD_ERR_IE_LENGTH = -12;         // length of an IE outside its bounds
