// The socket layer's list of tasks waiting in select (lwip_sockets_unit.c).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Forgets every waiter without touching its record: at a new start, before any task selects.
void net_ForgetSelectWaiters(void);

#ifdef __cplusplus
}
#endif
