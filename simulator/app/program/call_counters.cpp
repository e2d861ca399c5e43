// What the host's thread does inside a call into a plugin, counted where the
// program can see it: the program defines the C library's allocation
// functions, its locks and a set of system call wrappers, so that every
// library of the process (a plugin's too, built with any kit) binds to these
// and each thread's counts grow as it calls them. Each forwards to the C
// library's own. The profiler reads the host thread's counts around each
// call; a count costs a thread-local increment, profiling or not.
//
// The C library reaches the system inside itself too (its stdio writes,
// opens and reads through aliases no wrapper stands in for), so where the
// kernel dispatches system calls to the program, the system calls of a call
// are the kernel's, every one the thread made (system_call_watch.h), and the
// wrappers count none.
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

#include "system_call_watch.h"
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
    unsigned calls = 0; // the profiled calls this thread is inside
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

// Whether the kernel counts the system calls; set before main.
bool kernelCounts = false;

inline void systemCall() noexcept {
    if (!counts.paused && !kernelCounts) {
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
std::atomic<int (*)(pthread_mutex_t*)> pthread_mutex_trylockReal{nullptr};
std::atomic<int (*)(pthread_mutex_t*, const struct timespec*)> pthread_mutex_timedlockReal{nullptr};
std::atomic<int (*)(pthread_rwlock_t*)> pthread_rwlock_rdlockReal{nullptr};
std::atomic<int (*)(pthread_rwlock_t*)> pthread_rwlock_wrlockReal{nullptr};
std::atomic<int (*)(pthread_rwlock_t*)> pthread_rwlock_tryrdlockReal{nullptr};
std::atomic<int (*)(pthread_rwlock_t*)> pthread_rwlock_trywrlockReal{nullptr};
std::atomic<int (*)(pthread_rwlock_t*, const struct timespec*)> pthread_rwlock_timedrdlockReal{
    nullptr};
std::atomic<int (*)(pthread_rwlock_t*, const struct timespec*)> pthread_rwlock_timedwrlockReal{
    nullptr};
std::atomic<int (*)(pthread_spinlock_t*)> pthread_spin_lockReal{nullptr};
std::atomic<int (*)(pthread_spinlock_t*)> pthread_spin_trylockReal{nullptr};

// The C library's definition of `name`, found once.
template <typename Function> Function next(std::atomic<Function>& cache, const char* name) {
    Function found = cache.load(std::memory_order_acquire);
    if (found == nullptr) {
        found = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
        cache.store(found, std::memory_order_release);
    }
    return found;
}

// A lock taken, tried or waited for, and handed on to the C library's.
template <typename Function, typename... Arguments>
int locked(std::atomic<Function>& cache, const char* name, Arguments... arguments) {
    if (!counts.paused) {
        ++counts.counted[Counted::Locks];
    }
    return next(cache, name)(arguments...);
}

Tessary::Host::CallCounts read() noexcept {
    Tessary::Host::CallCounts now = counts.counted;
    if (kernelCounts) {
        now[Counted::SystemCalls] = Tessary::Host::SystemCallWatch::seen();
    }
    return now;
}

// The kernel watches the thread inside a profiled call, and not while the
// bench does its own work there.
void watchNow() noexcept {
    if (kernelCounts) {
        Tessary::Host::SystemCallWatch::watch(counts.calls > 0 && !counts.paused);
    }
}

bool pause(bool paused) noexcept {
    const bool was = counts.paused;
    counts.paused = paused;
    watchNow();
    return was;
}

void inCall(bool entering) noexcept {
    if (entering) {
        ++counts.calls;
    } else if (counts.calls > 0) {
        --counts.calls;
    }
    watchNow();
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
    kernelCounts = Tessary::Host::SystemCallWatch::available();
    Tessary::Host::CallCounters counters{
        .read = read,
        .pause = pause,
        .counting = {true, true, true, true},
        .systemCallsCounted = kernelCounts
                                  ? "every one the thread made, as the kernel dispatched them"
                                  : "read, write, close, poll, nanosleep, clock_nanosleep, usleep, "
                                    "sleep and sched_yield through the C library; what the C "
                                    "library makes inside itself (its stdio) is not seen",
    };
    counters.inCall = inCall;
    Tessary::Host::setCallCounters(counters);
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

__attribute__((visibility("default"))) int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    return locked(pthread_mutex_trylockReal, "pthread_mutex_trylock", mutex);
}

__attribute__((visibility("default"))) int pthread_mutex_timedlock(pthread_mutex_t* mutex,
                                                                   const struct timespec* until) {
    return locked(pthread_mutex_timedlockReal, "pthread_mutex_timedlock", mutex, until);
}

__attribute__((visibility("default"))) int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
    return locked(pthread_rwlock_rdlockReal, "pthread_rwlock_rdlock", lock);
}

__attribute__((visibility("default"))) int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
    return locked(pthread_rwlock_wrlockReal, "pthread_rwlock_wrlock", lock);
}

__attribute__((visibility("default"))) int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock) {
    return locked(pthread_rwlock_tryrdlockReal, "pthread_rwlock_tryrdlock", lock);
}

__attribute__((visibility("default"))) int pthread_rwlock_trywrlock(pthread_rwlock_t* lock) {
    return locked(pthread_rwlock_trywrlockReal, "pthread_rwlock_trywrlock", lock);
}

__attribute__((visibility("default"))) int
pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const struct timespec* until) {
    return locked(pthread_rwlock_timedrdlockReal, "pthread_rwlock_timedrdlock", lock, until);
}

__attribute__((visibility("default"))) int
pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const struct timespec* until) {
    return locked(pthread_rwlock_timedwrlockReal, "pthread_rwlock_timedwrlock", lock, until);
}

__attribute__((visibility("default"))) int pthread_spin_lock(pthread_spinlock_t* lock) {
    return locked(pthread_spin_lockReal, "pthread_spin_lock", lock);
}

__attribute__((visibility("default"))) int pthread_spin_trylock(pthread_spinlock_t* lock) {
    return locked(pthread_spin_trylockReal, "pthread_spin_trylock", lock);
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
