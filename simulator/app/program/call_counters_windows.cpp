// What the host's thread does inside a call into a plugin, counted where the
// program can see it on Windows. A DLL does not bind to the program's
// definitions: it calls its C runtime, its C++ runtime and the system through
// its own import table. So the program writes counting functions of its own
// into the import tables of the SDK library and of every plugin DLL the host
// opens, and of the runtime DLLs they import, for the C runtime's allocation
// functions, the system's and the C++ runtime's locks and a set of system
// calls; each forwards to what the table held, and what it calls is counted
// no more. A call made inside a DLL's own code (a threads library linked into
// it, which takes a free mutex without the system) or through a library the
// plugin loads itself is not seen. The profiler reads the host thread's
// counts around each call; a count costs a thread-local increment, profiling
// or not.
#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "tessary_sim/profiler.h"

namespace {

struct ThreadCounts {
    Tessary::Host::CallCounts counted;
    bool paused = false;
    bool inside = false; // in a counted function: what it calls is its own work
};

// Each thread's counts, held in a slot of the system's thread-local storage.
// Not the compiler's: MinGW emulates that, and its first use on a thread
// allocates through the C runtime, whose own allocations are counted here.
DWORD countsSlot = TLS_OUT_OF_INDEXES;

// This thread's counts, made at its first count; none when no slot was had.
// The caller's last error is kept.
ThreadCounts* mine() noexcept {
    if (countsSlot == TLS_OUT_OF_INDEXES) {
        return nullptr;
    }
    const DWORD error = ::GetLastError();
    auto* counts = static_cast<ThreadCounts*>(::TlsGetValue(countsSlot));
    if (counts == nullptr) {
        // The program's own import: the system's, which counts nothing.
        void* memory = ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ThreadCounts));
        if (memory != nullptr && ::TlsSetValue(countsSlot, memory) != 0) {
            counts = new (memory) ThreadCounts{};
        }
    }
    ::SetLastError(error);
    return counts;
}

Tessary::Host::CallCounts read() noexcept {
    const ThreadCounts* counts = mine();
    return counts != nullptr ? counts->counted : Tessary::Host::CallCounts{};
}

bool pause(bool paused) noexcept {
    ThreadCounts* counts = mine();
    if (counts == nullptr) {
        return false;
    }
    const bool was = counts->paused;
    counts->paused = paused;
    return was;
}

// What a counted function does, and where its bytes are among its arguments.
enum class Kind {
    SystemCall,
    Lock,
    Bytes0,    // malloc(size)
    Bytes1,    // realloc(memory, size)
    Bytes2,    // HeapAlloc(heap, flags, size)
    Bytes3,    // HeapReAlloc(heap, flags, memory, size)
    Product01, // calloc(count, size)
};

template <Kind kind, typename... Arguments>
void count(ThreadCounts& counts, Arguments... arguments) noexcept {
    if (counts.paused) {
        return;
    }
    if constexpr (kind == Kind::SystemCall) {
        ++counts.counted[Tessary::Host::Counted::SystemCalls];
    } else if constexpr (kind == Kind::Lock) {
        ++counts.counted[Tessary::Host::Counted::Locks];
    } else {
        const auto all = std::forward_as_tuple(arguments...);
        std::uint64_t bytes = 0;
        if constexpr (kind == Kind::Bytes0) {
            bytes = std::get<0>(all);
        } else if constexpr (kind == Kind::Bytes1) {
            bytes = std::get<1>(all);
        } else if constexpr (kind == Kind::Bytes2) {
            bytes = std::get<2>(all);
        } else if constexpr (kind == Kind::Bytes3) {
            bytes = std::get<3>(all);
        } else {
            bytes = std::uint64_t{std::get<0>(all)} * std::get<1>(all);
        }
        ++counts.counted[Tessary::Host::Counted::Allocations];
        counts.counted[Tessary::Host::Counted::Bytes] += bytes;
    }
}

// The definitions of one function a process may hold at once (one a C
// runtime: the SDK's, a plugin's of another compiler...), each forwarded to
// by a counting function of its own.
constexpr std::size_t kSlots = 4;

// One counted function, `Id` apart from every other of the same signature.
template <int Id, Kind kind, typename Signature> struct Counted;

template <int Id, Kind kind, typename Result, typename... Arguments>
struct Counted<Id, kind, Result(Arguments...)> {
    using Function = Result (*)(Arguments...);

    // Counted once: what a counted function calls (the C runtime's malloc its
    // HeapAlloc, its _write the system's WriteFile) is its own work.
    template <std::size_t Slot> static Result counted(Arguments... arguments) {
        const Function definition = definitions[Slot].load(std::memory_order_acquire);
        ThreadCounts* counts = mine();
        if (counts == nullptr || counts->inside) {
            return definition(arguments...);
        }
        count<kind>(*counts, arguments...);
        counts->inside = true;
        if constexpr (std::is_void_v<Result>) {
            definition(arguments...);
            counts->inside = false;
        } else {
            Result result = definition(arguments...);
            counts->inside = false;
            return result;
        }
    }

    // The counting function to write over `definition` in an import table;
    // none when the table holds one of them already or every slot is taken.
    static void* standIn(void* definition) noexcept {
        const auto given = reinterpret_cast<Function>(definition);
        for (const Function own : standIns) {
            if (own == given) {
                return nullptr;
            }
        }
        // Taken on the host's thread as a library is opened; a thread of a
        // plugin's may call a counting function meanwhile, which finds its
        // definition there before the table names it.
        for (std::size_t slot = 0; slot < kSlots; ++slot) {
            Function held = definitions[slot].load(std::memory_order_acquire);
            if (held == nullptr) {
                definitions[slot].store(given, std::memory_order_release);
                held = given;
            }
            if (held == given) {
                return reinterpret_cast<void*>(standIns[slot]);
            }
        }
        return nullptr;
    }

    static inline std::atomic<Function> definitions[kSlots] = {};
    static constexpr Function standIns[kSlots] = {&counted<0>, &counted<1>, &counted<2>,
                                                  &counted<3>};
};

// The libraries whose functions are counted, by the names a DLL imports them by.
enum class From { CRuntime, CxxRuntime, System, Threads };

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

bool isFrom(From from, std::string_view dll) {
    switch (from) {
    case From::CRuntime:
        return dll == "msvcrt.dll" || dll == "ucrtbase.dll" || dll == "ucrtbased.dll" ||
               startsWith(dll, "api-ms-win-crt-") || startsWith(dll, "msvcr");
    case From::CxxRuntime:
        return startsWith(dll, "msvcp") || startsWith(dll, "libstdc++");
    case From::System:
        return dll == "kernel32.dll" || dll == "kernelbase.dll" ||
               startsWith(dll, "api-ms-win-core-");
    case From::Threads:
        return startsWith(dll, "libwinpthread");
    }
    return false;
}

using Size = std::size_t;
using Handle = void*;

struct Entry {
    From from;
    const char* name;
    void* (*standIn)(void* definition) noexcept;
};

// Every function counted. Windows' calling convention on x64 is the one C's
// is: each counting function forwards its arguments as they came. The locks
// are the mutexes of the runtime DLLs and the system's reader-writer locks,
// which the C++ runtimes' mutexes take. Critical sections are left out: the
// C runtime's own code that a compiler links into every DLL (MinGW's number
// formatting) enters one for each number it formats, work that the C library
// on Linux does inside itself, unseen there too.
const Entry kCounted[] = {
    {From::CRuntime, "malloc", &Counted<0, Kind::Bytes0, void*(Size)>::standIn},
    {From::CRuntime, "calloc", &Counted<1, Kind::Product01, void*(Size, Size)>::standIn},
    {From::CRuntime, "realloc", &Counted<2, Kind::Bytes1, void*(void*, Size)>::standIn},
    {From::CRuntime, "_aligned_malloc", &Counted<3, Kind::Bytes0, void*(Size, Size)>::standIn},
    {From::CRuntime, "_aligned_realloc",
     &Counted<4, Kind::Bytes1, void*(void*, Size, Size)>::standIn},
    {From::CRuntime, "_read", &Counted<5, Kind::SystemCall, int(int, void*, unsigned)>::standIn},
    {From::CRuntime, "_write",
     &Counted<6, Kind::SystemCall, int(int, const void*, unsigned)>::standIn},
    {From::CRuntime, "_close", &Counted<7, Kind::SystemCall, int(int)>::standIn},
    {From::CxxRuntime, "_Znwy", &Counted<8, Kind::Bytes0, void*(Size)>::standIn},
    {From::CxxRuntime, "_Znay", &Counted<9, Kind::Bytes0, void*(Size)>::standIn},
    {From::CxxRuntime, "_Mtx_lock", &Counted<10, Kind::Lock, int(void*)>::standIn},
    {From::Threads, "pthread_mutex_lock", &Counted<11, Kind::Lock, int(void*)>::standIn},
    {From::System, "HeapAlloc", &Counted<12, Kind::Bytes2, decltype(::HeapAlloc)>::standIn},
    {From::System, "HeapReAlloc", &Counted<13, Kind::Bytes3, decltype(::HeapReAlloc)>::standIn},
    {From::System, "AcquireSRWLockExclusive",
     &Counted<14, Kind::Lock, decltype(::AcquireSRWLockExclusive)>::standIn},
    {From::System, "AcquireSRWLockShared",
     &Counted<15, Kind::Lock, decltype(::AcquireSRWLockShared)>::standIn},
    {From::System, "ReadFile", &Counted<16, Kind::SystemCall, decltype(::ReadFile)>::standIn},
    {From::System, "WriteFile", &Counted<17, Kind::SystemCall, decltype(::WriteFile)>::standIn},
    {From::System, "CloseHandle", &Counted<18, Kind::SystemCall, decltype(::CloseHandle)>::standIn},
    {From::System, "CreateFileA", &Counted<19, Kind::SystemCall, decltype(::CreateFileA)>::standIn},
    {From::System, "CreateFileW", &Counted<20, Kind::SystemCall, decltype(::CreateFileW)>::standIn},
    {From::System, "FlushFileBuffers",
     &Counted<21, Kind::SystemCall, decltype(::FlushFileBuffers)>::standIn},
    {From::System, "Sleep", &Counted<22, Kind::SystemCall, decltype(::Sleep)>::standIn},
    {From::System, "SleepEx", &Counted<23, Kind::SystemCall, decltype(::SleepEx)>::standIn},
    {From::System, "SwitchToThread",
     &Counted<24, Kind::SystemCall, decltype(::SwitchToThread)>::standIn},
    {From::System, "WaitForSingleObject",
     &Counted<25, Kind::SystemCall, decltype(::WaitForSingleObject)>::standIn},
    {From::System, "WaitForSingleObjectEx",
     &Counted<26, Kind::SystemCall, decltype(::WaitForSingleObjectEx)>::standIn},
    {From::System, "TryAcquireSRWLockExclusive",
     &Counted<27, Kind::Lock, decltype(::TryAcquireSRWLockExclusive)>::standIn},
    {From::System, "TryAcquireSRWLockShared",
     &Counted<28, Kind::Lock, decltype(::TryAcquireSRWLockShared)>::standIn},
    {From::CxxRuntime, "_Mtx_trylock", &Counted<29, Kind::Lock, int(void*)>::standIn},
    {From::Threads, "pthread_mutex_trylock", &Counted<30, Kind::Lock, int(void*)>::standIn},
    {From::Threads, "pthread_rwlock_rdlock", &Counted<31, Kind::Lock, int(void*)>::standIn},
    {From::Threads, "pthread_rwlock_wrlock", &Counted<32, Kind::Lock, int(void*)>::standIn},
    {From::Threads, "pthread_rwlock_tryrdlock", &Counted<33, Kind::Lock, int(void*)>::standIn},
    {From::Threads, "pthread_rwlock_trywrlock", &Counted<34, Kind::Lock, int(void*)>::standIn},
};

// Reads the module's headers where the loader mapped them.
template <typename T> const T* at(const std::uint8_t* base, std::uint32_t offset) {
    return reinterpret_cast<const T*>(base + offset);
}

// The name an import descriptor gives its DLL, in lower case.
std::string_view dllNameOf(const std::uint8_t* base, const IMAGE_IMPORT_DESCRIPTOR& dll,
                           char (&name)[64]) {
    const char* given = at<char>(base, dll.Name);
    std::size_t i = 0;
    for (; i + 1 < sizeof name && given[i] != '\0'; ++i) {
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(given[i])));
    }
    name[i] = '\0';
    return {name, i};
}

// The module's import descriptors, none where it has no table.
const IMAGE_IMPORT_DESCRIPTOR* importsOf(const std::uint8_t* base) {
    const auto* dos = at<IMAGE_DOS_HEADER>(base, 0);
    const auto* headers = at<IMAGE_NT_HEADERS64>(base, static_cast<std::uint32_t>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0 || imports.Size == 0) {
        return nullptr;
    }
    return at<IMAGE_IMPORT_DESCRIPTOR>(base, imports.VirtualAddress);
}

// The counting functions written over the counted entries of the module's
// import table. The loader has checked the headers; a table entry is a
// pointer, written whole.
void bindImports(const std::uint8_t* base) noexcept {
    const IMAGE_IMPORT_DESCRIPTOR* dll = importsOf(base);
    for (; dll != nullptr && dll->Name != 0; ++dll) {
        // The names are kept only in the lookup table; without it, nothing
        // tells which entry is which.
        if (dll->OriginalFirstThunk == 0) {
            continue;
        }
        char name[64];
        const std::string_view dllName = dllNameOf(base, *dll, name);
        const auto* names = at<IMAGE_THUNK_DATA64>(base, dll->OriginalFirstThunk);
        auto* table = reinterpret_cast<IMAGE_THUNK_DATA64*>(const_cast<std::uint8_t*>(base) +
                                                            dll->FirstThunk);
        for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
            if ((names[i].u1.Ordinal & IMAGE_ORDINAL_FLAG64) != 0) {
                continue;
            }
            const auto* byName = at<IMAGE_IMPORT_BY_NAME>(
                base, static_cast<std::uint32_t>(names[i].u1.AddressOfData));
            const char* function = reinterpret_cast<const char*>(byName->Name);
            for (const Entry& entry : kCounted) {
                if (std::strcmp(function, entry.name) != 0 || !isFrom(entry.from, dllName)) {
                    continue;
                }
                auto* slot = reinterpret_cast<void**>(&table[i].u1.Function);
                void* const standIn = entry.standIn(*slot);
                DWORD was = 0;
                if (standIn != nullptr &&
                    ::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was) != 0) {
                    *slot = standIn;
                    ::VirtualProtect(slot, sizeof *slot, was, &was);
                }
                break;
            }
        }
    }
}

// The runtime DLLs bound so far: each is bound once, whoever imports it.
constexpr std::size_t kRuntimes = 16;
std::atomic<const void*> boundRuntimes[kRuntimes] = {};

bool firstBinding(const void* runtime) {
    for (std::atomic<const void*>& bound : boundRuntimes) {
        const void* held = bound.load(std::memory_order_acquire);
        if (held == runtime) {
            return false;
        }
        if (held == nullptr) {
            bound.store(runtime, std::memory_order_release);
            return true;
        }
    }
    return false;
}

// The module's imports bound, and those of the runtime DLLs it imports: the
// C runtime reaches the heap and the system through its own imports (its
// stdio's WriteFile, ReadFile and CreateFile, its malloc's HeapAlloc), which
// are then counted as the module's own calls would be.
void bindLibrary(void* module) noexcept {
    const auto* base = static_cast<const std::uint8_t*>(module);
    if (base == nullptr) {
        return;
    }
    bindImports(base);
    const IMAGE_IMPORT_DESCRIPTOR* dll = importsOf(base);
    for (; dll != nullptr && dll->Name != 0; ++dll) {
        char name[64];
        const std::string_view dllName = dllNameOf(base, *dll, name);
        if (!isFrom(From::CRuntime, dllName) && !isFrom(From::CxxRuntime, dllName) &&
            !isFrom(From::Threads, dllName)) {
            continue;
        }
        const auto* runtime = reinterpret_cast<const std::uint8_t*>(::GetModuleHandleA(name));
        if (runtime != nullptr && runtime != base && firstBinding(runtime)) {
            bindImports(runtime);
        }
    }
}

// Registered before main: every profile of this program counts, the SDK
// library's work inside a call included.
const bool registered = [] {
    countsSlot = ::TlsAlloc();
    bindLibrary(::GetModuleHandleW(L"pluginsdk.dll"));
    Tessary::Host::setCallCounters(
        {read,
         pause,
         {true, true, true, true},
         "ReadFile, WriteFile, CloseHandle, CreateFile, FlushFileBuffers, Sleep, SleepEx, "
         "SwitchToThread and WaitForSingleObject through the system's DLLs, _read, _write and "
         "_close through the C runtime's; locks: AcquireSRWLock, TryAcquireSRWLock and the mutex "
         "and reader-writer locks of the C++ and threads runtime DLLs; counted in the SDK library, "
         "each plugin DLL and the runtime DLLs they import (the C runtime's stdio and heap), "
         "through their imports; not seen: what a DLL does in code linked into it (a static "
         "threads library's locks)",
         bindLibrary});
    return true;
}();

} // namespace
