// The frames of a run against the expected ones.
#include "expected_frames.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "frame_files.h"
#include "image.h"
#include "tessary_sim/files.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

// A frame of the largest canvas, uncompressed, and then some.
constexpr std::uintmax_t kLargestFrameFile = std::uintmax_t{1} << 30U;

// The frames a folder holds, by name; none when it does not exist.
std::set<std::string> framesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    // A folder that cannot be opened sets the error and leaves the iterator at its end, so the set
    // comes back empty and nothing is thrown.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = utf8(entry->path().filename());
        // Files whose names give no frame number are left out, so checkFrames does not report them
        // as missing and storeFrames does not remove them.
        if (frameNumberOf(name)) {
            names.insert(name);
        }
    }
    return names;
}

// One frame against its expected one; the line that says how they differ, or
// nothing when they do not.
Result<std::string> checkFrame(const fs::path& frame, const fs::path& expectedFile, int tolerance) {
    std::error_code error;
    // A missing expected frame comes back as text, not as a failure: checkFrames counts the text
    // as one difference and goes on, while a failed result ends the whole check.
    if (!fs::exists(expectedFile, error)) {
        return fmt::format("no expected frame {} (--expect-update stores this run's frames "
                           "there)",
                           utf8(expectedFile));
    }
    // The run's own frame is no expected one: compared with itself, it would
    // always pass.
    if (sameFile(frame, expectedFile)) {
        return fail(fmt::format("the expected frame {} is {}, the frame this run wrote",
                                utf8(expectedFile), utf8(frame)));
    }
    // Sizes first, from the headers: a picture is decoded only when it is
    // the size of the frame it is compared with.
    const Result<Render::PictureSize> actualSize = Render::readPngSize(frame);
    if (!actualSize) {
        return fail(actualSize.error());
    }
    const Result<Render::PictureSize> expectedSize = Render::readPngSize(expectedFile);
    if (!expectedSize) {
        return fail(expectedSize.error());
    }
    // Past this point both pictures have the same width and height, so the pixels can be compared
    // one for one.
    if (*actualSize != *expectedSize) {
        std::error_code ignored;
        fs::remove(frameDiffFileOf(frame), ignored); // one of an earlier run would mislead
        return fmt::format("{} differs from {}: it is {} x {}, the expected one {} x {}",
                           utf8(frame), utf8(expectedFile), actualSize->width, actualSize->height,
                           expectedSize->width, expectedSize->height);
    }
    const Result<Render::Image> actual = Render::readPng(frame);
    if (!actual) {
        return fail(actual.error());
    }
    const Result<Render::Image> expected = Render::readPng(expectedFile);
    if (!expected) {
        return fail(expected.error());
    }
    const fs::path picture = frameDiffFileOf(frame);
    Render::PixelDifference difference = Render::differenceOf(*actual, *expected, tolerance);
    if (difference.pixels == 0) {
        fs::remove(picture, error); // one of an earlier run would mislead
        // The empty text is the sign for a match that checkFrames looks for.
        return std::string();
    }
    // The picture is written before the line is made, because the line names its path as the place
    // to look.
    if (Status written = Render::writePng(picture, difference.picture); !written) {
        return fail(written.error());
    }
    // The share is of the whole picture, with the product taken in double: 20736 pixels off in a
    // 1920 x 1080 frame are 100 * 20736 / 2073600 = 1.00%.
    const double share =
        100.0 * static_cast<double>(difference.pixels) /
        (static_cast<double>(difference.picture.width) * difference.picture.height);
    return fmt::format("{} differs from {}: {} pixels ({:.2f}%) off by up to {}; where: {}",
                       utf8(frame), utf8(expectedFile), difference.pixels, share,
                       difference.largest, utf8(picture));
}

} // namespace

// Works in two passes, as either side can lack a frame. If the run wrote frames 1 and 2 and the
// folder holds 2 and 3, frame 1 has no expected frame, frame 3 was not written, and with frame 2
// matching the count is 2.
Status checkFrames(const ExpectedFrames& expected, const std::vector<fs::path>& written) {
    std::size_t differing = 0;
    std::set<std::string> names;
    for (const fs::path& frame : written) {
        const std::string name = utf8(frame.filename());
        names.insert(name);
        Result<std::string> checked =
            checkFrame(frame, expected.folder / frame.filename(), expected.tolerance);
        // A frame that cannot be compared ends the check here, before the second pass, so no count
        // is given.
        if (!checked) {
            return fail(checked.error());
        }
        if (!checked->empty()) {
            std::cerr << "tessary-sim: " << *checked << "\n";
            ++differing;
        }
    }
    for (const std::string& name : framesIn(expected.folder)) {
        if (names.count(name) == 0) {
            std::cerr << fmt::format("tessary-sim: {} was expected; this run wrote no {}\n",
                                     utf8(expected.folder / pathFromUtf8(name)), name);
            ++differing;
        }
    }
    if (differing == 0) {
        return {};
    }
    return fail(fmt::format("{} {} from the expected frames in {}", differing,
                            differing == 1 ? "frame differs" : "frames differ",
                            utf8(expected.folder)));
}

// Copies first and removes last: when a copy fails, the expected frames this run did not write are
// still there. With no frames written, each numbered frame in the folder is removed.
Status storeFrames(const fs::path& folder, const std::vector<fs::path>& written) {
    std::error_code error;
    fs::create_directories(folder, error);
    // The error is tested, not the returned bool, which is also false when the folder already
    // exists.
    if (error) {
        return fail(fmt::format("cannot make {}: {}", utf8(folder), error.message()));
    }
    std::set<std::string> names;
    for (const fs::path& frame : written) {
        names.insert(utf8(frame.filename()));
        Result<std::string> bytes = readFileWhole(frame, kLargestFrameFile);
        if (!bytes) {
            return fail(bytes.error());
        }
        if (Status stored = writeOwnFile(folder / frame.filename(), *bytes); !stored) {
            return stored;
        }
    }
    // framesIn has read the whole folder into a set before the first removal, so the folder does
    // not change under an open iterator.
    for (const std::string& name : framesIn(folder)) {
        if (names.count(name) == 0 && !fs::remove(folder / pathFromUtf8(name), error)) {
            return fail(fmt::format("cannot remove {}: {}", utf8(folder / pathFromUtf8(name)),
                                    error.message()));
        }
    }
    return {};
}

} // namespace Tessary::Host
