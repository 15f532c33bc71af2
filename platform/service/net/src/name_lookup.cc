// Name lookups of the socket layer and of the framework socket API: each carries its DNS
// context key (SIM index << 8 | PDP context id) and ends either by waking its caller or, for a
// lookup made with a task handle, with one event or callback in that task. The caller's result
// lives in the caller's own record, which the core writes before it wakes the caller and never
// touches afterwards: a pending lookup's answer may come before the woken caller runs.
#include <cstring>

#include "cfw_events.h"
#include "cfw_tcpip.h"
#include "dns_resolver.h"
#include "lwip/tcpip.h"
#include "net_core.h"
#include "net_trace.h"

namespace {

constexpr std::size_t kMaxName = 255;

// What the caller waits for.
struct CallerResult {
    err_t err;
    ip_addr_t addr;
    sys_sem_t sem;
};

// dns_api_msg of the system: one lookup from its start to its answer.
struct NameLookup {
    char name[kMaxName + 1];
    ip_addr_t addr[4];
    u8_t dns_addrtype;
    CallerResult* caller;   // NULL once the caller is woken
    UINT16 simcid;
    UINT32 taskHandle;
    UINT32 func;
    UINT32 param;
};

// What a DNS event's pointers lead to: a copy of the name and the address that belongs to the
// event, so that a later lookup reusing the resolver's entry cannot change them before the event
// is read. The name comes first: the block is freed through the event's name pointer.
struct DnsEventCopy {
    char name[kMaxName + 1];
    ip_addr_t addr;
};

void Found(const char* name, const ip_addr_t* ipaddr, void* arg)
{
    auto* lookup = static_cast<NameLookup*>(arg);
    const err_t err = ipaddr != nullptr ? ERR_OK : ERR_VAL;
    if (ipaddr != nullptr) { lookup->addr[0] = *ipaddr; }
    if (lookup->taskHandle == 0) {
        CallerResult* caller = lookup->caller;
        caller->err = err;
        caller->addr = lookup->addr[0];
        sys_sem_signal(&caller->sem);
        return;
    }
    auto* copy = static_cast<DnsEventCopy*>(COS_Malloc(sizeof(DnsEventCopy), 0));
    if (copy == nullptr) {
        sxs_fprintf(net::kCoreErrorTrace, "dns: no memory for the event of \"%s\", reported as failed", name);
        sys_post_DNSevent_to_APP(EV_CFW_DNS_RESOLV_ERR_IND, 0, 0, 1, 0, lookup->simcid, lookup->taskHandle,
                                 lookup->func, lookup->param);
        (void)COS_Free(lookup);
        return;
    }
    std::memset(copy, 0, sizeof *copy);
    std::strncpy(copy->name, name, kMaxName);
    if (err == ERR_OK) {
        copy->addr = *ipaddr;
        sys_post_DNSevent_to_APP(EV_CFW_DNS_RESOLV_SUC_IND, reinterpret_cast<UINT32>(&copy->addr),
                                 reinterpret_cast<UINT32>(copy->name), 0, 0, lookup->simcid, lookup->taskHandle,
                                 lookup->func, lookup->param);
    } else {
        sys_post_DNSevent_to_APP(EV_CFW_DNS_RESOLV_ERR_IND, 0, reinterpret_cast<UINT32>(copy->name), 1, 0,
                                 lookup->simcid, lookup->taskHandle, lookup->func, lookup->param);
    }
    (void)COS_Free(lookup);
}

// A DNS callback and what it is handed: the copies are freed once it has run.
struct DnsCallback {
    COS_CALLBACK_FUNC_T func;
    COS_EVENT* record;
    void* copies;
};

void RunDnsCallback(void* arg)
{
    auto* call = static_cast<DnsCallback*>(arg);
    call->func(call->record);
    if (call->copies != nullptr) { (void)COS_Free(call->copies); }
    (void)COS_Free(call);
}

void lwip_netconn_do_gethostbyname(void* arg)
{
    auto* lookup = static_cast<NameLookup*>(arg);
    CallerResult* caller = lookup->caller;
    caller->err = dns_gethostbyname_key(lookup->name, &lookup->addr[0], Found, lookup, lookup->dns_addrtype,
                                        lookup->simcid);
    caller->addr = lookup->addr[0];
    if (lookup->taskHandle != 0 || caller->err != ERR_INPROGRESS) {
        lookup->caller = nullptr;
        sys_sem_signal(&caller->sem);
    }
}

}  // namespace

extern "C" {

err_t netconn_gethostbyname_ext(const char* name, ip_addr_t* addr, UINT16 simcid, UINT32 taskHandle, UINT32 func,
                                UINT32 param)
{
    if (name == nullptr || addr == nullptr) { return ERR_ARG; }
    const std::size_t length = strnlen(name, kMaxName + 1);
    if (length > kMaxName) { return ERR_ARG; }
    auto* lookup = static_cast<NameLookup*>(COS_Malloc(sizeof(NameLookup), 0));
    if (lookup == nullptr) { return ERR_MEM; }
    std::memset(lookup, 0, sizeof *lookup);
    std::memcpy(lookup->name, name, length);
    lookup->dns_addrtype = LWIP_DNS_ADDRTYPE_IPV4_IPV6;
    lookup->simcid = simcid;
    lookup->taskHandle = taskHandle;
    lookup->func = func;
    lookup->param = param;
    CallerResult result{};
    lookup->caller = &result;
    err_t err = sys_sem_new(&result.sem, 0);
    if (err != ERR_OK) {
        (void)COS_Free(lookup);
        return err;
    }
    if (tcpip_in_core_task()) {
        // In "CFW" (a client's callback) nothing could answer a wait: a lookup that reports to a
        // task starts in place, one that waits is refused.
        if (taskHandle == 0) {
            sxs_fprintf(net::kCoreErrorTrace, "dns: a waiting lookup of \"%s\" in the core's task, refused", lookup->name);
            err = ERR_WOULDBLOCK;
        } else {
            lwip_netconn_do_gethostbyname(lookup);
        }
    } else {
        err = tcpip_callback(lwip_netconn_do_gethostbyname, lookup);
    }
    if (err != ERR_OK) {
        sys_sem_free(&result.sem);
        (void)COS_Free(lookup);
        return err;
    }
    (void)sys_arch_sem_wait(&result.sem, 0);
    sys_sem_free(&result.sem);
    *addr = result.addr;
    // A lookup still asking a server belongs to its answer now, which frees it.
    if (result.err != ERR_INPROGRESS || taskHandle == 0) { (void)COS_Free(lookup); }
    return result.err;
}

// lwIP's netconn_gethostbyname_addrtype (lwip_gethostbyname, lwip_getaddrinfo) comes here: a
// waiting lookup without context key.
int hx_net_resolve(const char* name, ip_addr_t* addr, unsigned char addrtype, signed char* err)
{
    *err = netconn_gethostbyname_ext(name, addr, 0, 0, 0, 0);
    (void)addrtype;
    return 1;
}

void sys_post_DNSevent_to_APP(UINT32 nEventId, UINT32 nParam1, UINT32 nParam2, UINT8 nType, UINT8 nFlag, UINT16 reserved,
                              UINT32 hTask, UINT32 func, UINT32 pParam)
{
    void* copies = reinterpret_cast<void*>(nParam2);
    if (hTask != 0 && func != 0) {
        auto* record = static_cast<COS_EVENT*>(COS_Malloc(sizeof(COS_EVENT), 0));
        auto* call = static_cast<DnsCallback*>(COS_Malloc(sizeof(DnsCallback), 0));
        if (record != nullptr && call != nullptr) {
            *record = COS_EVENT{nEventId, nParam1, nParam2, pParam};
            *call = DnsCallback{reinterpret_cast<COS_CALLBACK_FUNC_T>(func), record, copies};
            if (COS_TaskCallback(hTask, RunDnsCallback, call)) { return; }
        }
        if (record != nullptr) { (void)COS_Free(record); }
        if (call != nullptr) { (void)COS_Free(call); }
    } else if (hTask != 0) {
        COS_EVENT ev{nEventId, nParam1, nParam2,
                     static_cast<UINT32>(reserved) << 16 | static_cast<UINT32>(nType) << 8 | nFlag};
        if (COS_SendEvent(hTask, &ev, COS_WAIT_FOREVER, 0)) { return; }
    }
    if (copies != nullptr) { (void)COS_Free(copies); }
}

e_resolv_result CFW_GethostbynameEX(char* hostname, ip_addr_t* addr, UINT8 nCid, UINT8 nSimID,
                                    COS_CALLBACK_FUNC_T func, void* param)
{
    const auto key = static_cast<UINT16>(nSimID << 8 | nCid);
    const UINT32 task = func != nullptr ? getRequestTaskHandle() : 0;
    const err_t err = netconn_gethostbyname_ext(hostname, addr, key, task, reinterpret_cast<UINT32>(func),
                                                reinterpret_cast<UINT32>(param));
    if (err == ERR_OK) { return RESOLV_COMPLETE; }
    return err == ERR_INPROGRESS ? RESOLV_QUERY_QUEUED : RESOLV_QUERY_INVALID;
}

e_resolv_result CFW_Gethostbyname(char* hostname, ip_addr_t* addr, UINT8 nCid, UINT8 nSimID)
{
    const auto key = static_cast<UINT16>(nSimID << 8 | nCid);
    const err_t err = netconn_gethostbyname_ext(hostname, addr, key, getRequestTaskHandle(), 0, 0);
    if (err == ERR_OK) { return RESOLV_COMPLETE; }
    return err == ERR_INPROGRESS ? RESOLV_QUERY_QUEUED : RESOLV_QUERY_INVALID;
}

}  // extern "C"
