/*
 * Runs the request sequences that several packet-data tests need before their own checks. Defining
 * a context stops at the first refused request and returns its code. Sending moves a packet to the
 * TCP/IP thread and returns without waiting for the service's answer.
 */
#include "gprs_app_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cfw_errors.h"
#include "cfw_gprs.h"
#include "hal_uart.h"
#include "lwip/tcpip.h"

namespace gprs_app {

UINT32 DefineInternetContext(UINT8 cid, CFW_SIM_ID sim)
{
    UINT8 apn[] = "internet";
    // The length leaves out the string's terminating zero: "internet" has 8 letters in a 9-octet
    // array.
    CFW_GPRS_PDPCONT_INFO def{};
    def.nPdpType = 1;   // IP
    def.nApnSize = 8;
    def.pApn = apn;
    if (const UINT32 r = CFW_GprsSetPdpCxt(cid, &def, sim); r != ERR_SUCCESS) { return r; }
    CFW_GPRS_QOS qos{2, 4, 3, 7, 31};
    return CFW_GprsSetReqQos(cid, &qos, sim);
}

void SendFromTheGlue(UINT8 cid, const std::vector<u8>& packet)
{
    struct Handed {
        UINT8 cid;
        std::vector<u8> data;   // CFW_GPRS_DATA: the length, a spare octet, the packet
    };
    // On the heap because the callback may run after this function has returned; it deletes the
    // record itself. A 40-octet packet makes 43 octets, with the IP header at index 3.
    auto* handed = new Handed{cid, std::vector<u8>(3 + packet.size())};
    const auto length = static_cast<UINT16>(packet.size());
    std::memcpy(handed->data.data(), &length, sizeof length);
    std::copy(packet.begin(), packet.end(), handed->data.begin() + 3);
    ASSERT_EQ(tcpip_callback([](void* p) {
        auto* h = static_cast<Handed*>(p);
        EXPECT_EQ(CFW_GprsSendData(h->cid, reinterpret_cast<CFW_GPRS_DATA*>(h->data.data()), CFW_SIM_0), ERR_SUCCESS);
        delete h;
    }, handed), ERR_OK);
}

void OpenUart1WithRts()
{
    clkInitUART1();
    const HAL_UART_CFG_T cfg{HAL_UART_8_DATA_BITS, HAL_UART_1_STOP_BIT, HAL_UART_NO_PARITY, HAL_UART_RX_TRIG_1,
                             HAL_UART_TX_TRIG_EMPTY, HAL_UART_AFC_MODE_DISABLE, HAL_UART_IRDA_MODE_DISABLE,
                             HAL_UART_BAUD_RATE_115200, HAL_UART_TRANSFERT_MODE_DIRECT_POLLING,
                             HAL_UART_TRANSFERT_MODE_DIRECT_POLLING};
    hal_UartOpen(HAL_UART_1, &cfg);
    hal_UartSetRts(HAL_UART_1, TRUE);
}

}  // namespace gprs_app
