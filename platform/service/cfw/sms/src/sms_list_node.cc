// Turning one entry of a list result into the decoded message the application reads, in the
// SIM's SMS format (text with or without header fields, or PDU).
#include <cstring>

#include "cfw_cfg.h"
#include "cfw_errors.h"
#include "cfw_sms.h"
#include "cfw_sms_store.h"
#include "cos.h"

extern "C" UINT32 CFW_SmsGetMessageNode(PVOID pListResult, UINT16 nIndex, CFW_SMS_NODE** pNode, CFW_SIM_ID nSimId)
{
    auto* list = static_cast<UINT32*>(pListResult);
    if (list == nullptr || pNode == nullptr || nSimId >= CFW_SIM_COUNT || nIndex >= list[0] || list[1 + nIndex] == 0) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    auto* entry = reinterpret_cast<CFW_SMS_NODE*>(static_cast<uintptr_t>(list[1 + nIndex]));
    // The entry holds only the record's used octets; the decoders read a whole record.
    UINT8 record[SMS_ME_RECORD_SIZE] = {};
    const size_t kept = entry->nStorage == 1 && (entry->nStatus & 0x7C) != 0 ? SMS_ME_RECORD_SIZE : SMS_RECORD_SIZE;
    std::memcpy(record, entry->pNode, kept);
    UINT8 format = 0, show = 0;
    (void)CFW_CfgGetSmsFormat(&format, nSimId);
    (void)CFW_CfgGetSmsShowTextModeParam(&show, nSimId);
    UINT8 type = 0;
    UINT32 decoded = 0;
    CFW_SMS_MULTIPART_INFO concat{};
    const UINT32 r = sms_mo_Parse_PDU(format, show, static_cast<UINT8>(entry->nStatus), entry->nStorage, record,
                                      &type, &decoded, &concat);
    auto* node = reinterpret_cast<CFW_SMS_NODE*>(static_cast<uintptr_t>(decoded));
    if (r == SMS_CODER_NO_MEMORY) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    if (r != 0 || node == nullptr) {
        if (node != nullptr) { CSW_Free(node); }
        // Nothing to show: a node over a zeroed record stands in.
        node = static_cast<CFW_SMS_NODE*>(CSW_Malloc(sizeof(CFW_SMS_NODE) + SMS_ME_RECORD_SIZE));
        if (node == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
        std::memset(node, 0, sizeof(CFW_SMS_NODE) + SMS_ME_RECORD_SIZE);
        node->pNode = node + 1;
    }
    node->nStorage = entry->nStorage;
    node->nStatus = entry->nStatus;
    node->nConcatPrevIndex = entry->nConcatPrevIndex;
    node->nConcatNextIndex = entry->nConcatNextIndex;
    node->nConcatCurrentIndex = entry->nConcatCurrentIndex;
    node->nType = type;
    CSW_Free(entry);
    list[1 + nIndex] = 0;
    *pNode = node;
    return 0;
}
