// The Bulk-Only transport: a CBW on the OUT endpoint, the data stage, a CSW on the IN endpoint,
// with the endpoint stalls and the residue the transport's rules ask for. The driver's callbacks
// only post events; every command runs in the task "UMSS BulkOnly SCSI".
#include <cstring>

#include "hal_usb.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "umss_internal.h"

UMSS_BO_TRANSPORT_LUN_T g_umssBoLun[UMSS_BO_LUN_MAX];
UINT8 g_umssBoNbLun;
UMSS_BO_TRANSPORT_STATE_T g_umssBoState;
UINT8 g_umssBoMbx = UMSS_NO_MBX;
UINT8 g_umssBoIdTask = SXR_NO_TASK;

namespace {

using umss::Data;

enum : UINT32 {
    kEvtReceiveEnd = 2,
    kEvtTransmitEnd = 3,   // also an endpoint command (CLEAR_FEATURE of a halt)
    kEvtReset = 4,         // the Bulk-Only Mass Storage Reset
};
enum : UINT8 { kGetMaxLun = 0xFE, kMassStorageReset = 0xFF };
constexpr UINT8 kInterfaceIdx = 0;

UINT32 g_umssBoTag;
UINT32 g_umssBoResidue;
UINT8 g_umssBoInEp;
UINT8 g_umssBoOutEp;
sxr_TaskDesc_t g_umssBoTask;
UINT32 g_umssBoMsg[SXR_EVT_MBX_SIZE];

void Post(UINT32 code)
{
    if (g_umssBoMbx == UMSS_NO_MBX) { return; }
    g_umssBoMsg[2] = code;
    sxr_Send(g_umssBoMsg, g_umssBoMbx, SXR_SEND_EVT);
}

void ArmCbw()
{
    g_umssBoState = UMSS_BO_TRANSPORT_STATE_IDLE;
    (void)hal_UsbRecv(g_umssBoOutEp, g_UsbBulkOut, UCTLS_BULK_BUFFER_SIZE, 0);
}

void SendCsw()
{
    UMSS_BO_COMMAND_STATUS_WRAPPER_T csw {UMSS_CSW_SIGNATURE, g_umssBoTag, g_umssBoResidue,
                                          static_cast<UINT8>(g_umssBoTransportStatus)};
    std::memcpy(g_UsbBulkIn, &csw, sizeof csw);
    g_umssBoState = UMSS_BO_TRANSPORT_STATE_STATUS;
    (void)hal_UsbSend(g_umssBoInEp, g_UsbBulkIn, sizeof csw, TRUE);
}

void StallTo(UINT8 ep)
{
    hal_UsbEpStall(ep, TRUE);
    g_umssBoState = UMSS_BO_TRANSPORT_STATE_DATA_END;
}

// A data chunk on the IN endpoint. Only a data stage that ends short of what the host asked for
// ends with a zero-length packet: after a chunk more of the same command follows, and a host
// that got all it asked for would take the packet for the CSW.
void SendData(UINT32 length)
{
    const bool more = g_umssScsiDataSize != 0;
    const BOOL shortEnd = g_umssBoResidue != 0 && !more ? TRUE : FALSE;
    (void)hal_UsbSend(g_umssBoInEp, g_UsbBulkIn, static_cast<UINT16>(length), shortEnd);
}

// OUT data arms whole packets: a short last packet of the host ends the transfer.
UINT16 OutSize(UINT32 bytes) { return static_cast<UINT16>((bytes + 63u) & ~63u); }

void Command(UINT32 received)
{
    UMSS_BO_COMMAND_BLOCK_WRAPPER_T cbw;
    std::memcpy(&cbw, g_UsbBulkOut, sizeof cbw);
    if (received != UMSS_CBW_SIZE || cbw.signature != UMSS_CBW_SIGNATURE) {
        // Not a valid CBW: no answer, both bulk endpoints halted until the host's reset recovery.
        hal_UsbEpStall(g_umssBoInEp, TRUE);
        hal_UsbEpStall(g_umssBoOutEp, TRUE);
        return;
    }
    g_umssBoTransportStatus = UMSS_BO_TRANSPORT_STATUS_PASSED;
    umss::ScsiReset();
    cbw.cb[1] = static_cast<UINT8>((cbw.cb[1] & 0xF8u) | (cbw.lun & 7u));
    const umss::Decoded d = umss::ScsiDecode(cbw.cb);
    g_umssBoTag = cbw.tag;
    g_umssBoState = UMSS_BO_TRANSPORT_STATE_DATA;
    const bool hostIn = (cbw.flags & 0x80u) != 0;
    const UINT8 cbwEp = hostIn ? g_umssBoInEp : g_umssBoOutEp;
    if (cbw.dataLength == 0) {
        umss::ScsiReset();
        g_umssBoResidue = 0;
        SendCsw();
        return;
    }
    if (g_umssBoTransportStatus != UMSS_BO_TRANSPORT_STATUS_PASSED) {
        g_umssBoResidue = 0;
        StallTo(cbwEp);   // the CSW follows the host's clearing of the halt
        return;
    }
    if ((d.data == Data::Out && hostIn) || (d.data == Data::In && !hostIn)) {
        // The host and the command disagree on the direction.
        umss::ScsiReset();
        g_umssBoTransportStatus = UMSS_BO_TRANSPORT_STATUS_PHASE;
        g_umssBoResidue = cbw.dataLength;
        StallTo(cbwEp);
        return;
    }
    const UINT32 length = d.length < cbw.dataLength ? d.length : cbw.dataLength;
    g_umssBoResidue = cbw.dataLength - length;
    if (hostIn) {
        SendData(length);
    } else if (length == 0) {
        StallTo(g_umssBoOutEp);   // data the command does not take
    } else {
        (void)hal_UsbRecv(g_umssBoOutEp, g_UsbBulkOut, OutSize(length), 0);
    }
}

void ReceiveEnd()
{
    const UINT32 received = hal_UsbEpRxTransferedSize(g_umssBoOutEp);
    switch (g_umssBoState) {
    case UMSS_BO_TRANSPORT_STATE_IDLE:
        Command(received);
        break;
    case UMSS_BO_TRANSPORT_STATE_DATA: {
        UINT32 next = umss::ScsiRecv(received);
        if (next > g_umssBoResidue) { next = g_umssBoResidue; }
        g_umssBoResidue -= next;
        if (next != 0) {
            (void)hal_UsbRecv(g_umssBoOutEp, g_UsbBulkOut, OutSize(next), 0);
        } else if (g_umssBoResidue == 0) {
            SendCsw();
        } else {
            StallTo(g_umssBoOutEp);
        }
        break;
    }
    case UMSS_BO_TRANSPORT_STATE_DATA_END:
        SendCsw();
        break;
    case UMSS_BO_TRANSPORT_STATE_STATUS:
        g_umssBoState = UMSS_BO_TRANSPORT_STATE_IDLE;
        break;
    }
}

void TransmitEnd()
{
    switch (g_umssBoState) {
    case UMSS_BO_TRANSPORT_STATE_DATA_END:
        SendCsw();
        break;
    case UMSS_BO_TRANSPORT_STATE_STATUS:
        ArmCbw();
        break;
    case UMSS_BO_TRANSPORT_STATE_DATA:
        if (g_umssBoResidue == 0) {
            SendCsw();
        } else if (const UINT32 bytes = umss::ScsiSend(); bytes != 0) {
            const UINT32 length = bytes < g_umssBoResidue ? bytes : g_umssBoResidue;
            g_umssBoResidue -= length;
            SendData(length);
        } else {
            StallTo(g_umssBoInEp);
        }
        break;
    case UMSS_BO_TRANSPORT_STATE_IDLE:
        break;
    }
}

void Reset()
{
    umss::ScsiReset();
    ArmCbw();
}

void TransportTask(void*)
{
    for (;;) {
        UINT32 evt[SXR_EVT_MBX_SIZE] = {};
        if (void* msg = sxr_Wait(evt, g_umssBoMbx); msg != nullptr) { continue; }   // no messages expected
        switch (evt[2]) {
        case kEvtReceiveEnd:  ReceiveEnd(); break;
        case kEvtTransmitEnd: TransmitEnd(); break;
        case kEvtReset:       Reset(); break;
        default:              break;
        }
    }
}

// In the driver's interrupt context.
HAL_USB_CALLBACK_RETURN_T MssCallbackEp(HAL_USB_CALLBACK_EP_TYPE_T type, HAL_USB_SETUP_T*)
{
    switch (type) {
    case HAL_USB_CALLBACK_TYPE_RECEIVE_END:  Post(kEvtReceiveEnd); break;
    case HAL_USB_CALLBACK_TYPE_TRANSMIT_END:
    case HAL_USB_CALLBACK_TYPE_CMD:          Post(kEvtTransmitEnd); break;
    default:                                 break;
    }
    return HAL_USB_CALLBACK_RETURN_OK;
}

// In the driver's interrupt context.
HAL_USB_CALLBACK_RETURN_T MssCallback(HAL_USB_CALLBACK_EP_TYPE_T type, HAL_USB_SETUP_T* setup)
{
    if (type == HAL_USB_CALLBACK_TYPE_ENABLE) {
        Post(kEvtReset);
        return HAL_USB_CALLBACK_RETURN_OK;
    }
    if (type != HAL_USB_CALLBACK_TYPE_CMD || setup == nullptr) { return HAL_USB_CALLBACK_RETURN_KO; }
    if (setup->request == kGetMaxLun) {
        for (UMSS_BO_TRANSPORT_LUN_T& lun : g_umssBoLun) { lun.pos = 0; }
        g_HalUsbBufferEp0In[0] = g_umssBoNbLun;
        (void)hal_UsbSend(0, g_HalUsbBufferEp0In, setup->lenght < 1 ? setup->lenght : 1, 0);
        return HAL_USB_CALLBACK_RETURN_RUNNING;   // the byte is on its way
    }
    if (setup->request == kMassStorageReset) {
        // Back to waiting for a CBW: with the host's clearing of the halts, its reset recovery.
        Post(kEvtReset);
        return HAL_USB_CALLBACK_RETURN_OK;
    }
    return HAL_USB_CALLBACK_RETURN_KO;
}

}  // namespace

extern "C" HAL_USB_INTERFACE_DESCRIPTOR_T* umss_TransportBoScsiOpen(const UMSS_TRANSPORT_PARAMETERS_T* params,
                                                                    const UMSS_STORAGE_CFG_T* storageCfg,
                                                                    void** storageHandler)
{
    std::memset(static_cast<void*>(g_umssBoLun), 0, sizeof g_umssBoLun);
    std::memset(g_UsbBulkOut, 0, UCTLS_BULK_BUFFER_SIZE);
    std::memset(g_UsbBulkIn, 0, UCTLS_BULK_BUFFER_SIZE);
    if (g_umssBoMbx == UMSS_NO_MBX) {
        g_umssBoMbx = sxr_NewMailBox();
        g_umssBoTask = sxr_TaskDesc_t {.TaskBody = TransportTask, .TaskExit = nullptr, .Name = "UMSS BulkOnly SCSI",
                                       .StackSize = 2048, .Priority = 50};
        g_umssBoIdTask = sxr_NewTask(&g_umssBoTask);
        sxr_StartTask(g_umssBoIdTask, nullptr);
    }
    UINT32 luns = 0;
    while (luns < UMSS_STORAGE_MAX && storageCfg[luns].storageCallback != nullptr) {
        g_umssBoLun[luns] = UMSS_BO_TRANSPORT_LUN_T {storageCfg[luns].storageCallback, storageHandler[luns], 0, 0, 0, 0};
        ++luns;
    }
    g_umssBoNbLun = static_cast<UINT8>(luns == 0 ? 0 : luns - 1);
    g_umssBoInEp = HAL_USB_EP_DIRECTION_IN(params->inEpNum);
    g_umssBoOutEp = static_cast<UINT8>(params->outEpNum & 0x7Fu);
    g_umssBoState = UMSS_BO_TRANSPORT_STATE_IDLE;
    HAL_USB_EP_DESCRIPTOR_T* eps[] = {uctls_NewBulkEpDescriptor(g_umssBoOutEp, MssCallbackEp),
                                      uctls_NewBulkEpDescriptor(g_umssBoInEp, MssCallbackEp)};
    return uctls_NewInterfaceDescriptor(8, 6, 0x50, kInterfaceIdx, uctls_NewEpList(eps, 2), nullptr, MssCallback);
}

extern "C" void umss_ResetState(void)
{
    std::memset(static_cast<void*>(g_umssBoLun), 0, sizeof g_umssBoLun);
    g_umssBoNbLun = 0;
    g_umssBoState = UMSS_BO_TRANSPORT_STATE_IDLE;
    g_umssBoMbx = UMSS_NO_MBX;
    g_umssBoIdTask = SXR_NO_TASK;
}

extern "C" void umss_TransportBoScsiClose(void)
{
    std::memset(static_cast<void*>(g_umssBoLun), 0, sizeof g_umssBoLun);
    if (g_umssBoIdTask != SXR_NO_TASK) {
        sxr_StopTask(g_umssBoIdTask);
        sxr_FreeTask(g_umssBoIdTask);
        g_umssBoIdTask = SXR_NO_TASK;
    }
    if (g_umssBoMbx != UMSS_NO_MBX) {
        const UINT8 mbx = g_umssBoMbx;
        g_umssBoMbx = UMSS_NO_MBX;
        sxr_FreeMailBox(mbx);
    }
    g_umssBoNbLun = 0;
}

const UMSS_TRANSPORT_CALLBACK_T g_umssTransportBoScsiCallback = {umss_TransportBoScsiOpen, umss_TransportBoScsiClose};
