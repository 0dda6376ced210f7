// A library that starts a thread while it is loaded, before the program's
// main() runs, as JavaScriptCore (loaded with WebKitGTK) does in a build
// without the sanitizers, which turn that thread off. Tests preload it into
// the program (LD_PRELOAD) to meet that case in the sanitized build: the
// thread takes whatever signal mask the program has set by then and
// sleeps for ever.
#define _GNU_SOURCE
#include <pthread.h>
#include <unistd.h>

static void* earlyThreadSleep(void* unused) {
    (void)unused;
    for (;;)
        pause();
    return 0;
}

__attribute__((constructor)) static void earlyThreadStart(void) {
    pthread_t thread;
    if (pthread_create(&thread, 0, earlyThreadSleep, 0) == 0) {
        pthread_setname_np(thread, "early-thread");
        pthread_detach(thread);
    }
}
