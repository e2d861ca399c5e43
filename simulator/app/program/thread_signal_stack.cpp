// Every thread the process starts gets a stack for fatal signals, as the
// host's own thread has: a stack overflow on a plugin's thread is then said
// and the run's outputs flushed, where the system would end the process
// without a word. The program defines the thread creation every library of
// the process binds to, and hands on to the C library's.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>

namespace {

struct ThreadStart {
    void* (*start)(void*);
    void* argument;
};

constexpr std::size_t kSignalStackSize = 64 * 1024;

// The thread's signal stack, given up when the thread ends however it ends.
class SignalStack {
public:
    SignalStack()
        : stack_(::mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
        if (stack_ != MAP_FAILED) {
            stack_t alternate{};
            alternate.ss_sp = stack_;
            alternate.ss_size = kSignalStackSize;
            ::sigaltstack(&alternate, nullptr);
        }
    }
    ~SignalStack() {
        if (stack_ != MAP_FAILED) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
            ::munmap(stack_, kSignalStackSize);
        }
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    void* stack_;
};

void* withSignalStack(void* data) {
    const ThreadStart start = *static_cast<ThreadStart*>(data);
    std::free(data);
    const SignalStack stack;
    return start.start(start.argument);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
               void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (create == nullptr) {
        return EAGAIN;
    }
    auto* data = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    if (data == nullptr) {
        return EAGAIN;
    }
    *data = ThreadStart{start, argument};
    const int made = create(thread, attributes, withSignalStack, data);
    if (made != 0) {
        std::free(data);
    }
    return made;
}
