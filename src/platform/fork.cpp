// The fork handler: pthread_atfork on POSIX systems, nothing to do on Windows.
#include "platform/fork.hpp"

#ifndef _WIN32
#include <pthread.h>
#endif

namespace tessaro::platform {

bool call_in_every_forked_child(void (*handler)()) {
#ifdef _WIN32
    (void)handler;
    return true;
#else
    return pthread_atfork(nullptr, nullptr, handler) == 0;
#endif
}

}  // namespace tessaro::platform
