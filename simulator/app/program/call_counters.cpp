// What the host's thread does inside a call into a plugin, counted where the
// program can see it: the program defines the C library's allocation
// functions, the mutex lock and a set of system call wrappers, so that every
// library of the process (a plugin's too, built with any kit) binds to these
// and each thread's counts grow as it calls them. Each forwards to the C
// library's own. The profiler reads the host thread's counts around each
// call; a count costs a thread-local increment, profiling or not.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "tessary_sim/profiler.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

using Tessary::Host::Counted;

struct ThreadCounts {
    Tessary::Host::CallCounts counted;
    bool paused = false;
};

// Initial-exec: the program's own thread-local storage, set up before any
// library's code runs, read without a call.
__attribute__((tls_model("initial-exec"))) thread_local ThreadCounts counts;

inline void allocated(std::size_t bytes) noexcept {
    if (!counts.paused) {
        ++counts.counted[Counted::Allocations];
        counts.counted[Counted::Bytes] += bytes;
    }
}

inline void systemCall() noexcept {
    if (!counts.paused) {
        ++counts.counted[Counted::SystemCalls];
    }
}

// The C library's definitions, found before main (a fatal signal's handler
// writes through them, and may not look anything up), or at a first call
// made before that.
std::atomic<ssize_t (*)(int, void*, std::size_t)> readReal{nullptr};
std::atomic<ssize_t (*)(int, const void*, std::size_t)> writeReal{nullptr};
std::atomic<int (*)(int)> closeReal{nullptr};
std::atomic<int (*)(struct pollfd*, nfds_t, int)> pollReal{nullptr};
std::atomic<int (*)(const struct timespec*, struct timespec*)> nanosleepReal{nullptr};
std::atomic<int (*)(clockid_t, int, const struct timespec*, struct timespec*)> clock_nanosleepReal{
    nullptr};
std::atomic<int (*)(useconds_t)> usleepReal{nullptr};
std::atomic<unsigned (*)(unsigned)> sleepReal{nullptr};
std::atomic<int (*)()> sched_yieldReal{nullptr};
std::atomic<int (*)(pthread_mutex_t*)> pthread_mutex_lockReal{nullptr};

// The C library's definition of `name`, found once.
template <typename Function> Function next(std::atomic<Function>& cache, const char* name) {
    Function found = cache.load(std::memory_order_acquire);
    if (found == nullptr) {
        found = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
        cache.store(found, std::memory_order_release);
    }
    return found;
}

Tessary::Host::CallCounts read() noexcept {
    return counts.counted;
}

bool pause(bool paused) noexcept {
    const bool was = counts.paused;
    counts.paused = paused;
    return was;
}

// Registered before main: every profile of this program counts.
const bool registered = [] {
    next(readReal, "read");
    next(writeReal, "write");
    next(closeReal, "close");
    next(pollReal, "poll");
    next(nanosleepReal, "nanosleep");
    next(clock_nanosleepReal, "clock_nanosleep");
    next(usleepReal, "usleep");
    next(sleepReal, "sleep");
    next(sched_yieldReal, "sched_yield");
    next(pthread_mutex_lockReal, "pthread_mutex_lock");
    Tessary::Host::setCallCounters({read,
                                    pause,
                                    {true, true, true, true},
                                    "read, write, close, poll, nanosleep, "
                                    "clock_nanosleep, usleep, sleep and sched_yield through the "
                                    "C library"});
    return true;
}();

} // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(std::size_t size) {
    allocated(size);
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size) {
    allocated(count * size);
    return __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* memory, std::size_t size) {
    allocated(size);
    return __libc_realloc(memory, size);
}

__attribute__((visibility("default"))) void* memalign(std::size_t alignment, std::size_t size) {
    allocated(size);
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(std::size_t alignment,
                                                           std::size_t size) {
    allocated(size);
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** memory, std::size_t alignment,
                                                          std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) {
        return EINVAL;
    }
    allocated(size);
    void* got = __libc_memalign(alignment, size);
    if (got == nullptr) {
        return ENOMEM;
    }
    *memory = got;
    return 0;
}

__attribute__((visibility("default"))) void* valloc(std::size_t size) {
    allocated(size);
    return __libc_valloc(size);
}

__attribute__((visibility("default"))) void* pvalloc(std::size_t size) {
    allocated(size);
    return __libc_pvalloc(size);
}

__attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (!counts.paused) {
        ++counts.counted[Counted::Locks];
    }
    return next(pthread_mutex_lockReal, "pthread_mutex_lock")(mutex);
}

__attribute__((visibility("default"))) ssize_t read(int file, void* bytes, std::size_t size) {
    systemCall();
    return next(readReal, "read")(file, bytes, size);
}

__attribute__((visibility("default"))) ssize_t write(int file, const void* bytes,
                                                     std::size_t size) {
    systemCall();
    return next(writeReal, "write")(file, bytes, size);
}

__attribute__((visibility("default"))) int close(int file) {
    systemCall();
    return next(closeReal, "close")(file);
}

__attribute__((visibility("default"))) int poll(struct pollfd* files, nfds_t count, int timeout) {
    systemCall();
    return next(pollReal, "poll")(files, count, timeout);
}

__attribute__((visibility("default"))) int nanosleep(const struct timespec* wait,
                                                     struct timespec* left) {
    systemCall();
    return next(nanosleepReal, "nanosleep")(wait, left);
}

__attribute__((visibility("default"))) int
clock_nanosleep(clockid_t clock, int flags, const struct timespec* wait, struct timespec* left) {
    systemCall();
    return next(clock_nanosleepReal, "clock_nanosleep")(clock, flags, wait, left);
}

__attribute__((visibility("default"))) int usleep(useconds_t micros) {
    systemCall();
    return next(usleepReal, "usleep")(micros);
}

__attribute__((visibility("default"))) unsigned sleep(unsigned seconds) {
    systemCall();
    return next(sleepReal, "sleep")(seconds);
}

__attribute__((visibility("default"))) int sched_yield() {
    systemCall();
    return next(sched_yieldReal, "sched_yield")();
}

} // extern "C"
