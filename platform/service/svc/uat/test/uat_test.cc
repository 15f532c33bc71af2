// The AT port as a PC's CDC-ACM driver uses it: the line requests, data without an AT module
// (the text that says so) and with the AT module's hook registered (bytes both ways).
#include <cstring>
#include <string>

#include "hal_usb.h"
#include "uat_m.h"
#include "uctls_m.h"
#include "usb_service_fixture.h"
#include "usb_storage_doubles.h"

namespace {

using usb_test::Bytes;

constexpr unsigned kEp = 2;
const std::string kNoModule = "\n NO AT moudle,register the  function (g_uat_stran_callbck)! Reference usb_uart_init()\n";

class UatTest : public usb_test::UsbServiceTest {
protected:
    UatTest() { usb_test::ResetStorage(0, 0); }
};

struct HookLog {
    std::string received;
    int sendsEnded = 0;
};
HookLog g_hook;

// An AT module: takes the bytes, answers them upper-cased and receives again.
void EchoingAtModule(UINT8 direction, UINT16 length)
{
    if (direction == 0) {
        ++g_hook.sendsEnded;
        return;
    }
    g_hook.received.append(reinterpret_cast<const char*>(g_UsbBulkOut), length);
    for (UINT16 i = 0; i < length; ++i) { g_UsbBulkIn[i] = static_cast<UINT8>(std::toupper(g_UsbBulkOut[i])); }
    (void)hal_UsbSend(g_uatBoInEp, g_UsbBulkIn, length, 0);
    (void)hal_UsbRecv(g_uatBoOutEp, g_UsbBulkOut, UAT_RECV_SIZE, 0);
}

TEST_F(UatTest, WithoutAnAtModuleEveryReceptionIsAnsweredWithTheText)
{
    RunInTask([&] {
        ASSERT_TRUE(OpenAndConnect(UCTLS_ID_UCDCACM));
        // The line as a terminal program opens it: line coding (an empty status stage), DTR up.
        sim::UsbAcmHost acm(*this, kEp);
        EXPECT_EQ(acm.SetLineCoding(115200), 0);
        EXPECT_EQ(acm.SetControlLineState(0x0201), 0);
        for (const char* command : {"AT\r", "ATI\r"}) {
            EXPECT_EQ(acm.Write(command), 0);
            const sim::UsbTransferResult r = acm.Read();
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(r.data.size(), 88u);
            EXPECT_EQ(std::string(r.data.begin(), r.data.end() - 1), kNoModule);
            EXPECT_EQ(r.data.back(), 0) << "with its terminating zero";
        }
        EXPECT_EQ(acm.SetControlLineState(0x0200), 0);
    });
}

TEST_F(UatTest, WithTheHookRegisteredBytesFlowBothWays)
{
    g_hook = {};
    g_uat_stran_callbck = EchoingAtModule;
    RunInTask([&] {
        ASSERT_TRUE(OpenAndConnect(UCTLS_ID_UCDCACM));
        sim::UsbAcmHost acm(*this, kEp);
        for (const std::string& text : {std::string("at+cgmr\r"), std::string(300, 'x')}) {
            EXPECT_EQ(acm.Write(text), 0);
            std::string back;
            while (back.size() < text.size()) {
                const sim::UsbTransferResult r = acm.Read();
                ASSERT_EQ(r.status, 0);
                back.append(r.data.begin(), r.data.end());
            }
            std::string upper = text;
            for (char& c : upper) { c = static_cast<char>(std::toupper(c)); }
            EXPECT_EQ(back, upper);
        }
    });
    EXPECT_EQ(g_hook.received, "at+cgmr\r" + std::string(300, 'x'));
    EXPECT_EQ(g_hook.sendsEnded, 2);
    g_uat_stran_callbck = nullptr;
}

}  // namespace
