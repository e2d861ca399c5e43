// The benchmark thread's heap allocations, as the program's own counting
// functions count them (linked into the benchmark program as into the
// simulator): malloc and its kin, which operator new and Dear ImGui's
// allocator call too.
#include "alloc_counter.h"

#include "tessary_sim/profiler.h"

namespace skyvane::bench {

std::uint64_t allocations() {
    const Tessary::Host::CallCounters& counters = Tessary::Host::callCounters();
    return counters.read != nullptr ? counters.read()[Tessary::Host::Counted::Allocations] : 0;
}

} // namespace skyvane::bench
