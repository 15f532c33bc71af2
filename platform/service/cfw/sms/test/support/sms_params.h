// What the SMS coder tests share: a parameter set and the bodies of a composed message.
#pragma once

#include <string>
#include <vector>

#include "cfw_sms_pdu.h"
#include "sms_internal.h"

namespace sms_test {

using Bytes = std::vector<UINT8>;

// 7-bit text, service centre +447785016005, relative validity 0xA7.
CFW_SMS_PARAMETER Params(UINT8 dcs, UINT8 mr = 0x2A, UINT8 ssr = 0);

// The send bodies (or records) of one compose result, freed; empty when it failed.
std::vector<Bytes> Parts(const CFW_EV& ev, bool records = false);

// The TPDU of a send body.
Bytes TpduOf(const Bytes& body);

Bytes FromHex(const std::string& hex);

}  // namespace sms_test

namespace sms_test {

// Inside a run: the write-back task and a RAM file system at "/" under the NV record (which
// starts from its defaults once and keeps what the settings write across runs).
void BringUpSettings();
// Empties the RAM file system (the next start finds no record and no store).
void ForgetFiles();

}  // namespace sms_test
