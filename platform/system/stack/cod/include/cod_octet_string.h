// The record of a variable-length IE: its octets as received (or to send) and how many bits
// of them are valid. Encoders take the IE's length octet from usedBits / 8.
#pragma once

#include "cs_types.h"

template <int Octets>
struct c_OctetString {
    UINT8 value[Octets];
    INT32 usedBits;
};
