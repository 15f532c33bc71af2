// Dispatcher of the MM set: every MM, GMM and GPRS test-mode message the MM task receives.
// Others of these protocols (MM STATUS, CM SERVICE PROMPT, the GMM service messages, ...) are
// not in the set.
#include "cod_sets.h"

#include "set_dispatch.h"

namespace {

using cod::Entry;
using cod::SetEntry;

// Each row ties a message key to its record type, decoder and type ID, and the four must agree.
// The first hex digit of the key is the protocol discriminator and the other two are the message
// type: 0x511 is discriminator 5 (mobility management) with type 0x11, while 8 is GPRS mobility
// management and F the test procedures. The rows are not in numeric order (0x815 stands before
// 0x809), so a search must not count on sorted keys.
constexpr SetEntry kMmDl[] = {
    Entry<c_ATTACH_ACCEPT, DECODE_c_ATTACH_ACCEPT>(0x802, ID_mmDl_ATTACH_ACCEPT),
    Entry<c_ATTACH_REJECT, DECODE_c_ATTACH_REJECT>(0x804, ID_mmDl_ATTACH_REJECT),
    Entry<c_DETACH_REQUEST_MT, DECODE_c_DETACH_REQUEST_MT>(0x805, ID_mmDl_DETACH_REQUEST_MT),
    Entry<c_DETACH_ACCEPT, DECODE_c_DETACH_ACCEPT>(0x806, ID_mmDl_DETACH_ACCEPT),
    Entry<c_PTMSI_REALLOCATION_COMMAND, DECODE_c_PTMSI_REALLOCATION_COMMAND>(0x810,
                                                                           ID_mmDl_PTMSI_REALLOCATION_COMMAND),
    Entry<c_AUTHENTICATION_AND_CIPHERING_REQUEST, DECODE_c_AUTHENTICATION_AND_CIPHERING_REQUEST>(
        0x812, ID_mmDl_AUTHENTICATION_AND_CIPHERING_REQUEST),
    Entry<c_AUTHENTICATION_AND_CIPHERING_REJECT, DECODE_c_AUTHENTICATION_AND_CIPHERING_REJECT>(
        0x814, ID_mmDl_AUTHENTICATION_AND_CIPHERING_REJECT),
    Entry<c_PIDENTITY_REQUEST, DECODE_c_PIDENTITY_REQUEST>(0x815, ID_mmDl_PIDENTITY_REQUEST),
    Entry<c_RAU_ACCEPT, DECODE_c_RAU_ACCEPT>(0x809, ID_mmDl_RAU_ACCEPT),
    Entry<c_RAU_REJECT, DECODE_c_RAU_REJECT>(0x80B, ID_mmDl_RAU_REJECT),
    Entry<c_PSTATUS, DECODE_c_PSTATUS>(0x820, ID_mmDl_PSTATUS),
    Entry<c_GMM_INFORMATION, DECODE_c_GMM_INFORMATION>(0x821, ID_mmDl_GMM_INFORMATION),
    Entry<c_GPRS_TEST_MODE_CMD, DECODE_c_GPRS_TEST_MODE_CMD>(0xF24, ID_mmDl_GPRS_TEST_MODE_CMD),
    Entry<c_AUTHENTICATION_REJECT, DECODE_c_AUTHENTICATION_REJECT>(0x511, ID_mmDl_AUTHENTICATION_REJECT),
    Entry<c_AUTHENTICATION_REQUEST, DECODE_c_AUTHENTICATION_REQUEST>(0x512, ID_mmDl_AUTHENTICATION_REQUEST),
    Entry<c_CM_SERVICE_ACCEPT, DECODE_c_CM_SERVICE_ACCEPT>(0x521, ID_mmDl_CM_SERVICE_ACCEPT),
    Entry<c_CM_SERVICE_REJECT, DECODE_c_CM_SERVICE_REJECT>(0x522, ID_mmDl_CM_SERVICE_REJECT),
    Entry<c_ABORT, DECODE_c_ABORT>(0x529, ID_mmDl_ABORT),
    Entry<c_IDENTITY_REQUEST, DECODE_c_IDENTITY_REQUEST>(0x518, ID_mmDl_IDENTITY_REQUEST),
    Entry<c_LOCATION_UPDATE_ACCEPT, DECODE_c_LOCATION_UPDATE_ACCEPT>(0x502, ID_mmDl_LOCATION_UPDATE_ACCEPT),
    Entry<c_LOCATION_UPDATE_REJECT, DECODE_c_LOCATION_UPDATE_REJECT>(0x504, ID_mmDl_LOCATION_UPDATE_REJECT),
    Entry<c_MM_INFORMATION, DECODE_c_MM_INFORMATION>(0x532, ID_mmDl_MM_INFORMATION),
    Entry<c_TMSI_REALLOCATION_COMMAND, DECODE_c_TMSI_REALLOCATION_COMMAND>(0x51A,
                                                                         ID_mmDl_TMSI_REALLOCATION_COMMAND),
};

constexpr UINT32 kSiteHeaderCut = 20001;

}  // namespace

// Hands kMmDl to the shared dispatcher with the data and type types of this set, so supporting
// another message takes a new row there, not a change here.
extern "C" long mm_SetDecode_mmDl(const UINT8* buffer, TmmDl_Data* data, long bitLen)
{
    return cod::Dispatch<TmmDl_Data, TmmDl_Type>(kMmDl, 0, kSiteHeaderCut, buffer, data, bitLen);
}

// Works from the same table as decoding, so the two cannot differ in the messages they list.
extern "C" void SETPRESENT_TmmDl_Data(TmmDl_Data* sp, TmmDl_Type toBeSetPresent)
{
    cod::SetPresent(std::span<const cod::SetEntry>(kMmDl), sp, toBeSetPresent);
}

// Releases no memory: it only resets the type and leaves the rest of the record as it was, and the
// record itself stays with the caller. sp must not be null.
extern "C" void FREE_TmmDl_Data(TmmDl_Data* sp)
{
    sp->Type = ID_mmDl_Unrecognized;
}
