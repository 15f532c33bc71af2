// What USSD reports to the application: strings from the network, results without content and
// the error reports by their source.
#include "ss_internal.h"

using namespace cfw_ss;

namespace {

constexpr UINT8 kNoMemoryDetail = 14;
constexpr UINT32 kNoContentDetail = 34;

// Problem codes TS 24.080 defines per problem-code tag (general, invoke, return result, return
// error).
bool ValidProblem(UINT8 tag, UINT8 code)
{
    // The last valid code for each tag from 0x80 to 0x83. The range test must come first, as it
    // keeps the index within the four entries; with tag 0x81, code 7 passes and 8 does not.
    constexpr UINT8 kLast[4] = {2, 7, 2, 4};
    return tag >= 0x80 && tag <= 0x83 && code <= kLast[tag - 0x80];
}

bool EndsPhaseTwoQuietly(UINT8 cause) { return cause == 21 || cause == 29 || cause == 31 || cause == 38; }

}  // namespace

// Record and string share one allocation, so the receiver releases both with a single free. The
// extra octets lie behind the string and stay zero.
CFW_SS_USSD_IND_INFO* cfw_ss::NewInfo(const UINT8* string, UINT32 length, UINT8 option, UINT8 dcs, UINT32 extra)
{
    const UINT32 size = sizeof(CFW_SS_USSD_IND_INFO) + length + extra;
    auto* info = static_cast<CFW_SS_USSD_IND_INFO*>(CSW_Malloc(size));
    if (info == nullptr) { return nullptr; }
    std::memset(info, 0, size);
    info->pUsdString = reinterpret_cast<UINT8*>(info + 1);
    // A caller without a string passes nullptr and length 0, and memcpy must not be given a null
    // pointer even for no octets.
    if (length != 0) { std::memcpy(info->pUsdString, string, length); }
    info->nStingSize = static_cast<UINT8>(length);
    info->nOption = option;
    info->nDcs = dcs;
    return info;
}

CFW_SS_USSD_IND_INFO* cfw_ss::InfoOf(const api_SsActionCnf_t& cnf, UINT8 option, UINT32 extra)
{
    const api_SsUSSDInfo_t& ussd = cnf.ss_ReturnResult.ss_RetRslt.ss_USSD;
    const bool present = ussd.bUSSDResultsPresent != 0;
    // The presence value tells which layout of the result is filled in, so it has to be checked
    // before either string is read.
    if (cnf.ss_ReturnResult.ss_RetRsltInfoPresence == ss_USSDV1ResultsPresent) {
        const auto& data = ussd.ss_USSDNetworkResult.ss_USSDUserData;
        // A length past the field is cut at it: nothing behind the string is read.
        const UINT32 n = present ? (data.ss_IA5StringLength < API_SS_IA5_STRING_SIZE ? data.ss_IA5StringLength
                                                                                     : API_SS_IA5_STRING_SIZE)
                                 : 0;
        return NewInfo(data.ss_IA5String, n, option, 0, extra);
    }
    const auto& res = ussd.ss_USSDNetworkResult.ss_USSDRes;
    const UINT32 n = present ? (res.ss_USSDStringLength < API_SS_USSD_STRING_SIZE ? res.ss_USSDStringLength
                                                                                  : API_SS_USSD_STRING_SIZE)
                             : 0;
    // An absent result still gives an info, with an empty string and scheme 0, so nullptr can only
    // mean that memory ran out.
    return NewInfo(res.ss_USSDString, n, option, present ? res.ss_USSDDataCodingScheme : 0, extra);
}

// Once posted, the info belongs to the receiver and is not touched here again. The false return
// lets the caller tell that only the error report went out.
bool cfw_ss::PostString(HAO hAo, const api_SsActionCnf_t& cnf, UINT8 option)
{
    CFW_SS_USSD_IND_INFO* info = InfoOf(cnf, option);
    if (info == nullptr) {
        (void)CFW_PostNotifyEvent(EV_CFW_SS_SEND_USSD_RSP, OperationAndCode(cnf.ss_Operation, cnf.ss_Code),
                                  kNoMemoryDetail, TransOf(hAo), 0xFA);
        return false;
    }
    (void)CFW_PostNotifyEvent(EV_CFW_SS_SEND_USSD_RSP, static_cast<UINT32>(reinterpret_cast<uintptr_t>(info)),
                              cnf.ss_Code, TransOf(hAo), 0);
    return true;
}

extern "C" UINT32 ss_Api_Cnf_No_Retresult(HAO hAo, const api_SsActionCnf_t* pCnf, SS_SM_INFO* proc)
{
    (void)proc;
    // Other service codes are passed over without a report, yet still count as success.
    if (IsUssd(pCnf->ss_Code)) {
        (void)CFW_PostNotifyEvent(EV_CFW_SS_SEND_USSD_RSP, OperationAndCode(pCnf->ss_Operation, pCnf->ss_Code),
                                  kNoContentDetail, TransOf(hAo), 0xFB);
    }
    return ERR_SUCCESS;
}

extern "C" UINT32 ss_Api_Err_Ind(HAO hAo, const api_SsErrorInd_t* pErr, SS_SM_INFO* proc)
{
    (void)proc;
    const UINT32 p1 = OperationAndCode(pErr->ss_Operation, pErr->ss_Code);
    const UINT32 trans = TransOf(hAo);
    const auto post = [&](UINT32 p2, UINT8 type) { (void)CFW_PostNotifyEvent(EV_CFW_SS_SEND_USSD_RSP, p1, p2, trans, type); };
    switch (pErr->ss_ErrorSource) {
    case ss_LocalError: post(pErr->ss_Errors.ss_LocalErrorCode, 0xFA); break;
    case ss_ReturnErrorComponent: post(pErr->ss_Errors.ss_NetworkErrorCode, 0xFB); break;
    case ss_RejectComponent: {
        const UINT8 tag = pErr->ss_Errors.ss_ProblemCodeTagandCode.ss_ProblemCodeTag;
        const UINT8 code = pErr->ss_Errors.ss_ProblemCodeTagandCode.ss_ProblemCode;
        // The tag goes above the code: tag 0x81 with code 3 posts 0x8103 as 0xFA, while an
        // undefined pair goes out as 0xFC.
        post(static_cast<UINT32>(tag) << 8 | code, ValidProblem(tag, code) ? 0xFA : 0xFC);
        break;
    }
    case ss_CauseIE: {
        const UINT8 cause = pErr->ss_Errors.ss_CauseIEInfo.ss_CauseValue;
        if (pErr->ss_Code != ss_USSD_V2) {
            post(cause, 0xFD);
        } else if (EndsPhaseTwoQuietly(cause)) {
            // These causes end the dialogue with a plain result on 612 and no string block.
            post(0, 0xFA);
        } else {
            // Any other cause is reported as an indication instead, with an empty string and
            // option 6. Without memory the function returns before anything is posted.
            CFW_SS_USSD_IND_INFO* info = NewInfo(nullptr, 0, 6, 0, 0);
            if (info == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
            (void)CFW_PostNotifyEvent(EV_CFW_SS_USSD_IND, static_cast<UINT32>(reinterpret_cast<uintptr_t>(info)),
                                      pErr->ss_Code, trans, 0);
        }
        break;
    }
    // An unknown source still posts a result, so the application is not left waiting.
    default: post(0, 0); break;
    }
    return ERR_SUCCESS;
}
