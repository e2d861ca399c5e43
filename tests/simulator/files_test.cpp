// A user's files read whole, text or bytes, with one refusal for each kind
// of file that is not one to read.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "tessary_sim/files.h"
#include "tessary_sim/line_reader.h"

namespace {

using namespace Tessary::Host;
using skyvane::test::scratchFile;
using testing::HasSubstr;

TEST(Files, TextFilesAreReadAsLines) {
    const auto file = scratchFile("lines.txt");
    // Binary mode puts exactly these bytes on disk on every platform. The blank line comes back as
    // an empty string, and "three" counts as a line though no newline ends it, which makes four
    // entries.
    std::ofstream(file, std::ios::binary) << "one\ntwo\n\nthree";
    const auto lines = readTextLines(file);
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(*lines, (std::vector<std::string>{"one", "two", "", "three"}));
}

TEST(Files, WhatIsNoFileToReadIsRefusedInOneWording) {
    const auto folder = scratchFile("a-folder");
    std::filesystem::create_directories(folder);
    struct Case {
        std::filesystem::path path;
        std::string why;
    };
    const std::vector<Case> cases {
        {scratchFile("missing.txt"), "no such file"}, {folder, "it is a folder"},
#if !defined(_WIN32)
            {"/dev/zero", "it is not a regular file"},
#endif
    };
    for (const Case& c : cases) {
        const std::string path = c.path.string();
        // The second argument names the file's role and goes before the path in the message.
        // readFileWhole below is given no role, so its message has the path alone; the reason
        // after the colon is the same for both.
        const auto text = readTextLines(c.path, "the expected trace");
        ASSERT_FALSE(text) << path;
        EXPECT_EQ(text.error(), "cannot read the expected trace " + path + ": " + c.why);
        const auto bytes = readFileWhole(c.path, 100);
        ASSERT_FALSE(bytes) << path;
        EXPECT_EQ(bytes.error(), "cannot read " + path + ": " + c.why);
    }
}

TEST(Files, ALineTooLongIsRefusedOrSkipped) {
    const auto file = scratchFile("long.txt");
    std::ofstream(file, std::ios::binary)
        << "first\n"
        << std::string(LineReader::kLongestLine + 1, 'x') << "\nlast\n";
    const auto refused = readTextLines(file);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("its line 2 is longer than"));
    const auto skipped = readTextLines(file, {}, LongLines::Skipped);
    ASSERT_TRUE(skipped) << skipped.error();
    EXPECT_EQ(*skipped, (std::vector<std::string>{"first", "last"}));
}

TEST(Files, AFileLargerThanItMayBeIsNotRead) {
    const auto file = scratchFile("large.bin");
    std::ofstream(file, std::ios::binary) << std::string(101, 'x');
    // The limit is inclusive: 101 bytes fail against 100 and pass against 101.
    const auto refused = readFileWhole(file, 100);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("it is 101 bytes, more than the 100 it may be"));
    const auto read = readFileWhole(file, 101);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->size(), 101u);
}

} // namespace
