// Heap allocations counted in the benchmark program: malloc and its kin are
// replaced, which also counts operator new and Dear ImGui's allocator.
#pragma once

#include <cstdint>

namespace skyvane::bench {

std::uint64_t allocations();

} // namespace skyvane::bench
