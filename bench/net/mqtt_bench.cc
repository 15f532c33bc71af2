// The MQTT client in "CFW" on the booted kernel: `mqtt_bench [PUBLISHES]` connects a client
// through the wrappers to a broker on the core's raw TCP interface (behind an interface that hands
// each packet back to the core) and makes PUBLISHES QoS 1 publishes of 64 bytes, each waited for
// until the broker's PUBACK has reached the publish's callback. Guest instructions per publish
// (the caller's post and wait, the client's packet, TCP both ways, the broker's answer and the
// callback), counted by the emulator's plugin with PUBLISHES and 0. A benchmark to run by hand,
// not a test.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cfw_shell.h"
#include "insn_count.h"
#include "lwip/ip4_addr.h"
#include "lwip/tcp.h"
#include "lwip/tcpip.h"
#include "lwip_mqtt.h"
#include "net_bench_kernel.h"
#include "sxr_tksd.h"

namespace {

constexpr u16_t kBrokerPort = 1883;

int g_publishes = 100;
int g_acknowledged;
netif g_loop;
tcp_pcb* g_listener;
sys_sem_t g_done;

// The broker: a CONNACK for the CONNECT, a PUBACK for each QoS 1 PUBLISH (whole packets in each
// segment: the client sends them one at a time).
err_t BrokerRecv(void*, tcp_pcb* pcb, pbuf* p, err_t)
{
    if (p == nullptr) { return tcp_close(pcb); }
    std::vector<u8_t> in(p->tot_len);
    (void)pbuf_copy_partial(p, in.data(), p->tot_len, 0);
    tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
    for (size_t at = 0; at + 1 < in.size();) {
        size_t length = 0, shift = 0, i = at + 1;
        while (i < in.size() && (in[i] & 0x80)) {
            length |= (in[i++] & 0x7Fu) << shift, shift += 7;
        }
        if (i >= in.size()) { break; }
        length |= (in[i++] & 0x7Fu) << shift;
        if ((in[at] >> 4) == 1) {
            const u8_t connack[] = {0x20, 2, 0, 0};
            (void)tcp_write(pcb, connack, sizeof connack, TCP_WRITE_FLAG_COPY);
        } else if ((in[at] >> 4) == 3 && i + 1 < in.size()) {
            const size_t topic = static_cast<size_t>(in[i] << 8 | in[i + 1]);
            const u8_t puback[] = {0x40, 2, in[i + 2 + topic], in[i + 3 + topic]};
            (void)tcp_write(pcb, puback, sizeof puback, TCP_WRITE_FLAG_COPY);
        }
        (void)tcp_output(pcb);
        at = i + length;
    }
    return ERR_OK;
}

err_t BrokerAccept(void*, tcp_pcb* pcb, err_t err)
{
    if (err != ERR_OK || pcb == nullptr) { return ERR_VAL; }
    tcp_nagle_disable(pcb);
    tcp_recv(pcb, BrokerRecv);
    return ERR_OK;
}

void SetUp(void*)
{
    net_bench::AddLoop(&g_loop);
    tcp_pcb* l = tcp_new();
    (void)tcp_bind(l, IP_ADDR_ANY, kBrokerPort);
    g_listener = tcp_listen(l);
    tcp_accept(g_listener, BrokerAccept);
}

void OnConnection(mqtt_client_t*, void*, mqtt_connection_status_t status)
{
    if (status == MQTT_CONNECT_ACCEPTED) { sys_sem_signal(&g_done); }
}

void OnPublished(void*, err_t err)
{
    if (err == ERR_OK) { ++g_acknowledged; }
    sys_sem_signal(&g_done);
}

void Main(void*)
{
    (void)CFW_ShellControl(0);
    sxr_Sleep(1);
    (void)tcpip_callback(SetUp, nullptr);
    sxr_Sleep(16);
    (void)sys_sem_new(&g_done, 0);
    mqtt_client_t* client = lwip_mqtt_client_new();
    mqtt_connect_client_info_t info{};
    info.client_id = "bench";
    info.keep_alive = 60;
    const ip_addr_t broker = IPADDR4_INIT_BYTES(10, 0, 2, 15);
    if (lwip_mqtt_connect(client, &broker, kBrokerPort, OnConnection, nullptr, &info, 1) != ERR_OK ||
        sys_arch_sem_wait(&g_done, 5000) == SYS_ARCH_TIMEOUT) {
        std::printf("the client did not connect\n");
        return;
    }
    static const char payload[64] = {};
    for (int i = 0; i < g_publishes; ++i) {
        if (lwip_mqtt_publish(client, "bench/topic", payload, sizeof payload, 1, 0, OnPublished, nullptr) != ERR_OK) {
            std::printf("publish %d refused\n", i);
            break;
        }
        (void)sys_arch_sem_wait(&g_done, 0);
    }
    lwip_mqtt_client_free(client);
    sys_sem_free(&g_done);
    (void)tcpip_callback(
        [](void*) {
            (void)tcp_close(g_listener);
            netif_remove(&g_loop);
        },
        nullptr);
    sxr_Sleep(16384 * 3);
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc > 1) { g_publishes = std::atoi(argv[1]); }
    if (!net_bench::RunInCfw(Main)) { return 1; }
    if (bench::IsCountedRun()) { return 0; }
    std::printf("MQTT client, %d QoS 1 publishes of 64 bytes (%d acknowledged)\n", g_publishes, g_acknowledged);
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {std::to_string(g_publishes)}, {"0"}, g_publishes), "publish");
    return 0;
}
