// The compiler and platform definitions of the TCP/IP core on this firmware: diagnostics go to
// the core's trace, assertions stop the system, random numbers come from the kernel.
#ifndef HX_ARCH_CC_H
#define HX_ARCH_CC_H

#include <stdint.h>
#include <stdlib.h>

#define LWIP_NO_CTYPE_H 0

#ifdef __cplusplus
extern "C" {
#endif
void sys_arch_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void sys_arch_assert(const char* msg) __attribute__((noreturn));
uint32_t sys_arch_random(void);
#ifdef __cplusplus
}
#endif

#define LWIP_PLATFORM_DIAG(x) do { sys_arch_printf x; } while (0)
#define LWIP_PLATFORM_ASSERT(x) sys_arch_assert(x)
#define LWIP_RAND() sys_arch_random()

#endif
