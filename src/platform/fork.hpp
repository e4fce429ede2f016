// What a process must do again in a child made by fork().
#pragma once

namespace tessaro::platform {

// Has the C library call `handler` in the child after every later fork of
// this process (pthread_atfork); call it once per process. Returns false
// when the handler could not be registered. Windows has no fork: there is
// nothing to register there, and the answer is true.
bool call_in_every_forked_child(void (*handler)());

}  // namespace tessaro::platform
