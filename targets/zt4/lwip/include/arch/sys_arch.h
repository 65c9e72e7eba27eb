// lwIP's operating-system types on the core runtime: every lwIP mutex, semaphore, mailbox and
// thread is a core-runtime object, referred to by its handle (null when invalid). The functions
// are lwIP's (lwip/sys.h); their port is lwip_glue.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct QuorMutex;
struct QuorSemaphore;
struct QuorMessageQueue;
struct QuorThread;

typedef struct QuorMutex* sys_mutex_t;
typedef struct QuorSemaphore* sys_sem_t;
typedef struct QuorMessageQueue* sys_mbox_t;
typedef struct QuorThread* sys_thread_t;
// sys_arch_protect takes a recursive mutex; the level carries nothing.
typedef int sys_prot_t;

#ifdef __cplusplus
}
#endif
