// A USSD request whose string is packed in the GSM 7-bit alphabet, as the framework sends it,
// and the text of a phase 2 USSD result: for the tests that meet libosmocore's coder or an
// Osmocom network (they link libosmogsm).
#pragma once

#include <string>

#include "ss_harness.h"

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

namespace ss_test {

inline api_SsActionReq_t Packed(const char* text)
{
    api_SsActionReq_t req = Ussd("");
    auto& args = req.ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDArgs;
    int octets = 0;
    gsm_7bit_encode_n_ussd(args.ss_USSDString, sizeof args.ss_USSDString, text, &octets);
    args.ss_USSDStringLength = static_cast<u8>(octets);
    return req;
}

inline std::string UnpackedResult(const api_SsActionCnf_t& cnf)
{
    const auto& res = cnf.ss_ReturnResult.ss_RetRslt.ss_USSD.ss_USSDNetworkResult.ss_USSDRes;
    char text[200] = {};
    gsm_7bit_decode_n_ussd(text, sizeof text, res.ss_USSDString, static_cast<u8>(res.ss_USSDStringLength * 8 / 7));
    return text;
}

}  // namespace ss_test
