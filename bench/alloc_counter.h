// Heap allocations of the benchmark's thread, counted by the program's own
// counting functions: malloc and its kin, operator new and Dear ImGui's
// allocator with them.
#pragma once

#include <cstdint>

namespace skyvane::bench {

std::uint64_t allocations();

} // namespace skyvane::bench
