// Frames checked against stored ones: sizes compared from the headers before
// anything is decoded, the run's own frame never taken for a stored one, a
// picture of where a frame differs.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "expected_frames.h"
#include "frame_files.h"
#include "image.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace Tessary::Host;
using skyvane::test::scratchFile;
using testing::HasSubstr;

// Every byte starts at 255 and then the first of each four, the pixel's red, is replaced, so the
// picture is opaque and two of them made with reds 10 and 12 differ by 2 in one channel of every
// pixel.
Tessary::Render::Image flat(int width, int height, std::uint8_t red) {
    Tessary::Render::Image image;
    image.width = width;
    image.height = height;
    // The cast comes first so that the whole product is computed in std::size_t rather than in
    // int.
    image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 255);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = red;
    }
    return image;
}

// A folder of one frame written, and one of its expected frame.
struct Folders {
    // Each test passes a name of its own, which keeps its two folders apart from those of the
    // other tests.
    explicit Folders(const std::string& name)
        : written(scratchFile(name + "-written")), expected(scratchFile(name + "-expected")) {
        fs::create_directories(written);
        fs::create_directories(expected);
    }
    fs::path frame() const { return written / frameFileName(1); }
    // The same file name as frame(), in the other folder: checkFrames is given only the folder and
    // finds the stored frame by that name.
    fs::path stored() const { return expected / frameFileName(1); }
    fs::path written;
    fs::path expected;
};

TEST(ExpectedFrames, TheSameFramePassesAndAChangedOneIsShown) {
    const Folders folders("changed");
    ASSERT_TRUE(Tessary::Render::writePng(folders.frame(), flat(8, 4, 10)));
    ASSERT_TRUE(Tessary::Render::writePng(folders.stored(), flat(8, 4, 10)));
    EXPECT_TRUE(checkFrames({folders.expected, 0}, {folders.frame()}));
    // Red 12 is now stored against the 10 of the run's frame, a difference of 2: tolerance 1 has
    // to refuse it and tolerance 2 has to take it.
    ASSERT_TRUE(Tessary::Render::writePng(folders.stored(), flat(8, 4, 12)));
    testing::internal::CaptureStderr();
    const Status strict = checkFrames({folders.expected, 1}, {folders.frame()});
    // The capture ends before the assertion, which leaves the test when it fails and would
    // otherwise leave stderr captured.
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(strict);
    // All 8 x 4 = 32 pixels differ, hence 100%, and the largest difference is 12 - 10 = 2.
    EXPECT_THAT(said, HasSubstr("32 pixels (100.00%) off by up to 2"));
    EXPECT_TRUE(fs::exists(frameDiffFileOf(folders.frame())));
    // The tolerance is inclusive: a difference equal to it still passes.
    EXPECT_TRUE(checkFrames({folders.expected, 2}, {folders.frame()}));
}

TEST(ExpectedFrames, SizesAreComparedBeforeAnyPictureIsDecoded) {
    const Folders folders("sizes");
    ASSERT_TRUE(Tessary::Render::writePng(folders.frame(), flat(64, 36, 0)));
    // A stored frame whose header claims a picture far larger than its bytes
    // could hold: only the header is read.
    std::string header = "\x89PNG\r\n\x1a\n";
    // The length 16 is passed because the literal holds zero bytes, at the first of which a plain
    // string conversion would stop. The chunk's length and name take 8 bytes, then width and
    // height take 4 each, high byte first: 00 00 40 00 is 16384.
    header += std::string("\0\0\0\x0dIHDR\0\0\x40\0\0\0\x40\0", 16);
    header += std::string(1 << 20, '\0');
    skyvane::test::writeFile(folders.stored(), header);
    testing::internal::CaptureStderr();
    const Status checked = checkFrames({folders.expected, 0}, {folders.frame()});
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(checked);
    EXPECT_THAT(said, HasSubstr("it is 64 x 36, the expected one 16384 x 16384"));
    // Frames of different sizes get no difference picture, only the message.
    EXPECT_FALSE(fs::exists(frameDiffFileOf(folders.frame())));
}

TEST(ExpectedFrames, TheRunsOwnFrameIsNoStoredFrame) {
    const Folders folders("own");
    ASSERT_TRUE(Tessary::Render::writePng(folders.frame(), flat(8, 4, 10)));
    // The stored name leads back to the run's own frame. Its pixels would match at tolerance 0, so
    // comparing them would prove nothing; the check has to refuse the pair before that.
    fs::create_symlink(folders.frame(), folders.stored());
    const Status checked = checkFrames({folders.expected, 0}, {folders.frame()});
    ASSERT_FALSE(checked);
    EXPECT_THAT(checked.error(), HasSubstr("the frame this run wrote"));
}

TEST(ExpectedFrames, WhatIsNoPictureIsRefused) {
    const Folders folders("refused");
    ASSERT_TRUE(Tessary::Render::writePng(folders.frame(), flat(8, 4, 10)));
    // Bytes without a PNG signature and a file with no bytes must end in the same refusal, not in
    // a crash or a pass.
    for (const std::string& bytes : {std::string("not a picture"), std::string()}) {
        skyvane::test::writeFile(folders.stored(), bytes);
        const Status checked = checkFrames({folders.expected, 0}, {folders.frame()});
        ASSERT_FALSE(checked);
        EXPECT_THAT(checked.error(), HasSubstr("not a PNG picture"));
    }
}

} // namespace

namespace {

TEST(ExpectedFrames, StoringNeverWritesThroughALinkInTheStoredFolder) {
    // A stored frame that is a link to a file outside the folder, and one
    // that names nothing: each is replaced by the frame, nothing written
    // where they point.
    const Folders folders("linked");
    // Comparing the error text with an empty one, instead of testing the status, makes a failure
    // print its reason.
    ASSERT_EQ(Tessary::Render::writePng(folders.frame(), flat(4, 3, 10)).error(), "");
    const fs::path second = folders.written / frameFileName(2);
    ASSERT_EQ(Tessary::Render::writePng(second, flat(4, 3, 20)).error(), "");
    const fs::path notes = folders.expected.parent_path() / "linked-notes.txt";
    skyvane::test::writeFile(notes, "mine\n");
    fs::create_symlink(notes, folders.stored());
    fs::create_symlink(folders.expected.parent_path() / "linked-made.png",
                       folders.expected / frameFileName(2));
    ASSERT_EQ(storeFrames(folders.expected, {folders.frame(), second}).error(), "");
    EXPECT_EQ(skyvane::test::readFile(notes), "mine\n");
    EXPECT_FALSE(fs::exists(folders.expected.parent_path() / "linked-made.png"));
    for (const fs::path& stored : {folders.stored(), folders.expected / frameFileName(2)}) {
        // is_symlink looks at the entry itself, while readPng follows a link, so reading alone
        // could not tell a replaced link from one written through.
        EXPECT_FALSE(fs::is_symlink(stored)) << stored;
        EXPECT_EQ(Tessary::Render::readPng(stored).error(), "") << stored;
    }
}

} // namespace
