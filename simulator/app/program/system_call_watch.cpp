// The kernel's dispatch of a watched thread's system calls, counted. While
// the thread's selector says block, each system call made outside the
// program's own stretch of code below raises SIGSYS instead of running. The
// handler counts it, lets it through (the selector says allow), moves the
// thread back onto the call's instruction and sets the processor's trap flag;
// the call then runs where it was made, as it would have, and one instruction
// later SIGTRAP clears the flag and blocks again. A handler's return is
// itself a system call: both handlers return through the stretch of code
// that the kernel always lets through.
//
// Two calls are answered in the handler rather than run, because running
// them would break the watch: a change of the signal mask never blocks SIGSYS
// or SIGTRAP (the kernel ends a process that raises a blocked one), and a
// handler of those two is not replaced while watched.
#include "system_call_watch.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#if defined(__linux__) && defined(__x86_64__)
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>

// Always let through: the handlers' return, and their own system calls.
__asm__(".pushsection .text.tessary_dispatch,\"ax\",@progbits\n"
        ".p2align 4\n"
        ".hidden tessary_dispatch_start\n"
        ".hidden tessary_dispatch_end\n"
        ".hidden tessary_dispatch_return\n"
        ".hidden tessary_dispatch_call\n"
        "tessary_dispatch_start:\n"
        ".type tessary_dispatch_return,@function\n"
        "tessary_dispatch_return:\n"
        "    mov $15, %eax\n" // rt_sigreturn
        "    syscall\n"
        "    ud2\n"
        ".type tessary_dispatch_call,@function\n"
        "tessary_dispatch_call:\n" // (number, a, b, c, d)
        "    mov %rdi, %rax\n"
        "    mov %rsi, %rdi\n"
        "    mov %rdx, %rsi\n"
        "    mov %rcx, %rdx\n"
        "    mov %r8, %r10\n"
        "    syscall\n"
        "    ret\n"
        "tessary_dispatch_end:\n"
        ".popsection\n");

extern "C" {
extern char tessary_dispatch_start[];
extern char tessary_dispatch_end[];
void tessary_dispatch_return();
long tessary_dispatch_call(long number, long a, long b, long c, long d);
}

namespace {

#ifndef PR_SET_SYSCALL_USER_DISPATCH
constexpr int PR_SET_SYSCALL_USER_DISPATCH = 59;
constexpr unsigned long PR_SYS_DISPATCH_OFF = 0;
constexpr unsigned long PR_SYS_DISPATCH_ON = 1;
#endif
constexpr int kDispatched = 2; // SIGSYS's si_code: SYS_USER_DISPATCH
constexpr char kAllow = 0;
constexpr char kBlock = 1;
constexpr greg_t kTrapFlag = 0x100;
constexpr unsigned long kRestorer = 0x04000000; // SA_RESTORER
constexpr std::uint64_t kKept = (1ULL << (SIGSYS - 1)) | (1ULL << (SIGTRAP - 1));

// The kernel's own form of a signal's action, which names its restorer.
struct KernelAction {
    void (*handler)(int, siginfo_t*, void*);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};

struct Watched {
    volatile char selector = kAllow; // read by the kernel at each system call
    volatile bool blocking = false;  // what the selector says between steps
    volatile bool stepping = false;  // a call let through, its step not yet taken
    bool setUp = false;
    volatile std::uint64_t seen = 0;
};

// Initial-exec: the program's own thread-local storage, read without a call.
__attribute__((tls_model("initial-exec"))) thread_local Watched watched;

// A signal that is not the watch's: its default action, raised again on
// this thread as the handler returns.
void passOn(int signal) {
    const KernelAction fallback{};
    tessary_dispatch_call(SYS_rt_sigaction, signal, reinterpret_cast<long>(&fallback), 0, 8);
    const long process = tessary_dispatch_call(SYS_getpid, 0, 0, 0, 0);
    const long thread = tessary_dispatch_call(SYS_gettid, 0, 0, 0, 0);
    tessary_dispatch_call(SYS_tgkill, process, thread, signal, 0);
}

// rt_sigprocmask(how, set, old, size), done on the mask the thread returns to.
void changeMask(greg_t* registers, ucontext_t* context) {
    auto* mask = reinterpret_cast<std::uint64_t*>(&context->uc_sigmask);
    const auto* given = reinterpret_cast<const std::uint64_t*>(registers[REG_RSI]);
    auto* old = reinterpret_cast<std::uint64_t*>(registers[REG_RDX]);
    const std::uint64_t was = *mask;
    if (registers[REG_R10] != 8) {
        registers[REG_RAX] = -EINVAL;
        return;
    }
    if (given != nullptr) {
        const std::uint64_t set = *given & ~kKept;
        switch (registers[REG_RDI]) {
        case SIG_BLOCK:
            *mask |= set;
            break;
        case SIG_UNBLOCK:
            *mask &= ~set;
            break;
        case SIG_SETMASK:
            *mask = set;
            break;
        default:
            registers[REG_RAX] = -EINVAL;
            return;
        }
    }
    if (old != nullptr) {
        *old = was;
    }
    registers[REG_RAX] = 0;
}

void onSystemCall(int signal, siginfo_t* info, void* data) {
    auto* context = static_cast<ucontext_t*>(data);
    greg_t* registers = context->uc_mcontext.gregs;
    if (info->si_code != kDispatched) {
        passOn(signal);
        return;
    }
    watched.seen = watched.seen + 1;
    const long number = info->si_syscall;
    if (number == SYS_rt_sigprocmask) {
        changeMask(registers, context);
        return;
    }
    if (number == SYS_rt_sigaction && registers[REG_RSI] != 0 &&
        (registers[REG_RDI] == SIGSYS || registers[REG_RDI] == SIGTRAP)) {
        registers[REG_RAX] = -EINVAL;
        return;
    }
    // Let it run where it was made: the kernel has put its number back.
    watched.selector = kAllow;
    watched.stepping = true;
    registers[REG_RIP] -= 2;
    if (number == SYS_rt_sigreturn) {
        // It returns to the context saved at the stack's top: the step is
        // taken there.
        auto* resumed = reinterpret_cast<ucontext_t*>(registers[REG_RSP]);
        resumed->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
    } else {
        registers[REG_EFL] |= kTrapFlag;
    }
}

void onStep(int signal, siginfo_t* info, void* data) {
    greg_t* registers = static_cast<ucontext_t*>(data)->uc_mcontext.gregs;
    if ((registers[REG_EFL] & kTrapFlag) == 0 || info->si_code != TRAP_TRACE) {
        passOn(signal);
        return;
    }
    // A thread started inside a step carries the flag too; only the thread
    // that stepped blocks again.
    registers[REG_EFL] &= ~kTrapFlag;
    if (watched.stepping) {
        watched.stepping = false;
        watched.selector = watched.blocking ? kBlock : kAllow;
    }
}

bool installHandlers() {
    for (const auto& [signal, handler] : {std::pair{SIGSYS, &onSystemCall}, {SIGTRAP, &onStep}}) {
        const KernelAction action{handler, SA_SIGINFO | SA_ONSTACK | kRestorer,
                                  &tessary_dispatch_return, 0};
        if (tessary_dispatch_call(SYS_rt_sigaction, signal, reinterpret_cast<long>(&action), 0,
                                  8) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace Tessary::Host::SystemCallWatch {

bool available() noexcept {
    static const bool offered =
        ::prctl(PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_OFF, 0, 0, 0) == 0;
    return offered;
}

bool watch(bool on) noexcept {
    if (!watched.setUp) {
        if (!on || !available()) {
            return false;
        }
        static std::once_flag installed;
        static bool handled = false;
        std::call_once(installed, [] { handled = installHandlers(); });
        if (!handled ||
            ::prctl(PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_ON,
                    reinterpret_cast<unsigned long>(tessary_dispatch_start),
                    static_cast<unsigned long>(tessary_dispatch_end - tessary_dispatch_start),
                    reinterpret_cast<unsigned long>(&watched.selector)) != 0) {
            return false;
        }
        watched.setUp = true;
    }
    watched.blocking = on;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!watched.stepping) {
        watched.selector = on ? kBlock : kAllow;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

std::uint64_t seen() noexcept {
    return watched.seen;
}

} // namespace Tessary::Host::SystemCallWatch

#else

namespace Tessary::Host::SystemCallWatch {

bool available() noexcept {
    return false;
}

bool watch(bool) noexcept {
    return false;
}

std::uint64_t seen() noexcept {
    return 0;
}

} // namespace Tessary::Host::SystemCallWatch

#endif
