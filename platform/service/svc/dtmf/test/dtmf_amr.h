// PCM through opencore's AMR encoder and decoder at one rate, frame by frame (tests and the
// benchmark only).
#pragma once

#include <vector>

#include <opencore-amrnb/interf_enc.h>

#include "cs_types.h"

namespace dtmf_test {

// Whole 160-sample frames of `pcm` encoded at `mode` and decoded again.
std::vector<INT16> ThroughAmr(const std::vector<INT16>& pcm, Mode mode);

}  // namespace dtmf_test
