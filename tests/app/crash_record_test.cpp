// What a run writes as it ends on a crash allocates nothing: the crash may
// have happened inside the allocator, holding its lock. The program's
// allocations are counted here by replacing the global allocation functions.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "session_record.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "tessary_sim/platform.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

} // namespace

#if !defined(__SANITIZE_ADDRESS__)
// The replacements pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
__attribute__((visibility("default"))) void* operator new(std::size_t size) {
    if (counting) {
        ++allocations;
    }
    if (void* memory = std::malloc(size != 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}
__attribute__((visibility("default"))) void operator delete(void* memory) noexcept {
    std::free(memory);
}
__attribute__((visibility("default"))) void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#endif

namespace {

using namespace Tessary::Host;

TEST(CrashRecord, TheLineACrashEndsInIsWrittenWithoutAllocating) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator is not replaced";
#endif
    skyvane::test::SimHost sim;
    const auto file = skyvane::test::scratchFile("crashed.sim");
    auto record = SessionRecord::open(file, sim.host, {});
    ASSERT_TRUE(record) << record.error();
    (*record)->line("frame");
    // Longer than the file's buffer: written as it is, not gathered first.
    const std::string crashed = "skyvane_fontsize " + std::string(200 * 1024, '9');
    allocations = 0;
    counting = true;
    (*record)->crashLine(crashed);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // The counting sees the program's allocations: an ordinary line after the
    // game changed makes some.
    sim.game.setCarCount(2);
    counting = true;
    (*record)->line("frame 2");
    counting = false;
    EXPECT_GT(allocations.load(), 0);
    std::string text = skyvane::test::readFile(file);
    text.resize(text.size() - std::string("frame 2\n").size());
    ASSERT_GE(text.size(), crashed.size() + 1);
    EXPECT_EQ(text.substr(text.size() - crashed.size() - 7), "frame\n" + crashed + "\n");
}

TEST(CrashRecord, AnOutputFileWritesWhatItGatheredThenTheLastWordsWithoutAllocating) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator is not replaced";
#endif
    const auto file = skyvane::test::scratchFile("gathered.txt");
    auto out = Platform::OutputFile::create(file);
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->write("gathered\n"));
    allocations = 0;
    counting = true;
    out->writeNow("last words\n");
    out->writeNow({});
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(skyvane::test::readFile(file), "gathered\nlast words\n");
}

} // namespace
