#pragma once

namespace vlr::util {

// Tells the core that this thread is waiting in a loop for another one: it
// yields the core's shared resources to its sibling and saves power, without
// giving up the time slice.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

} // namespace vlr::util
