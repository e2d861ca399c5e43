// Every system call a thread makes while it is watched, counted by the
// kernel's own dispatch of system calls to the program (a selector byte the
// kernel reads at each call: while it says block, each call raises SIGSYS).
// The handler counts the call and lets it run where it was made, stepping one
// instruction past it to block again. So a call is seen whoever makes it: a
// plugin's code, the C library's stdio through its internal aliases, inline
// assembly. Where the kernel offers no such dispatch, nothing is counted
// here and `available` says so.
#pragma once

#include <cstdint>

namespace Tessary::Host::SystemCallWatch {

// Whether the kernel dispatches this process's system calls (Linux 5.11 on
// x86-64 and later); probed once.
bool available() noexcept;

// Watches (or stops watching) the calling thread's system calls from now on;
// set up for the thread at its first watch. Returns whether it is watched.
bool watch(bool on) noexcept;

// The calling thread's system calls seen while watched.
std::uint64_t seen() noexcept;

} // namespace Tessary::Host::SystemCallWatch
