# Sourced by the scripts that build: the builds and the tests use every core
# of the machine, unless CMAKE_BUILD_PARALLEL_LEVEL or CTEST_PARALLEL_LEVEL
# already say how many.
cores=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$cores}"
