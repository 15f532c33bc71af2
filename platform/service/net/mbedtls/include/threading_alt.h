// mbedTLS's mutex on the firmware. The kernel has a handful of mutexes and mbedTLS wants one a
// context, so every mbedTLS mutex stands for one kernel mutex shared by all of them (the
// kernel's mutexes are recursive, so nested locks of one task go through).
#ifndef HX_MBEDTLS_THREADING_ALT_H
#define HX_MBEDTLS_THREADING_ALT_H

typedef struct {
    unsigned char valid;   // between mbedtls_mutex_init and mbedtls_mutex_free
    unsigned char held;    // this lock holds the shared kernel mutex (not taken outside a task)
} mbedtls_threading_mutex_t;

#endif
