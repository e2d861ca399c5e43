// Pictures of the host's screen.
#include "pictures.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "frame_files.h"
#include "sheet.h"
#include "tessary_sim/simulator.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Render {

Pictures::Pictures(Host::Simulator& host, RenderFrame render)
    : host_(host), render_(std::move(render)) {
    // The frame loop now knows this object by its address until the destructor takes it off again,
    // so the host must outlive it.
    host_.frames().addListener(*this);
}

// Any first word but `screenshot` is taken as `frames`, and both read words[1] unchecked, so the
// caller must pass at least two words.
Status Pictures::command(const Host::Words& words) {
    return words[0] == "screenshot" ? screenshot(words) : frames(words);
}

Pictures::~Pictures() {
    host_.frames().removeListener(*this);
}

Status Pictures::screenshot(const Host::Words& words) {
    // The picture is made at most once a frame: one already made by afterFrame or by an earlier
    // screenshot is used again.
    if (!last_) {
        Result<Image> made = render_();
        if (!made) {
            return Host::fail(fmt::format("screenshot: {}", made.error()));
        }
        last_ = std::move(made).value();
    }
    if (Status written = writePng(words[1], *last_); !written) {
        return written;
    }
    host_.trace().log(fmt::format("wrote {}", words[1]));
    return {};
}

Status Pictures::frames(const Host::Words& words) {
    if (words[1] == "off") {
        framesFolder_.reset();
        return {};
    }
    return startFrames(words[1]);
}

Status Pictures::startFrames(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return Host::fail(
            fmt::format("frames: cannot make {}: {}", folder.string(), error.message()));
    }
    // Set only once the folder exists, so a failed call leaves the earlier choice as it was.
    framesFolder_ = folder;
    return {};
}

void Pictures::startAnimation(const std::filesystem::path& file) {
    animation_ = std::make_unique<Animation>(file);
}

Status Pictures::finishAnimation() {
    // With no animation under way this succeeds, also after afterFrame dropped one that failed;
    // that error went to stopLine.
    if (!animation_) {
        return {};
    }
    // Taken out of the member first, so the animation is over whether or not finishing works, and
    // a second call does nothing.
    std::unique_ptr<Animation> animation = std::move(animation_);
    if (progress_) {
        std::fprintf(stderr, "writing %s (%d frames)...", Host::utf8(animation->file()).c_str(),
                     animation->frames());
    }
    Status written = animation->finish();
    if (progress_) {
        std::fprintf(stderr, "\r\033[K");
    }
    return written;
}

void Pictures::afterFrame(int frame) {
    // Dropped even when nothing is recorded, or a later screenshot would show an older frame.
    last_.reset();
    if (!framesFolder_ && !animation_) {
        return;
    }
    // A picture asked for and not written stops the run: a folder of frames
    // with holes in it must not pass for a good one.
    Result<Image> made = render_();
    if (!made) {
        host_.commands().stopLine(fmt::format("frames: {}", made.error()));
        framesFolder_.reset();
        animation_.reset();
        return;
    }
    last_ = std::move(made).value();
    if (animation_) {
        if (Status added = animation_->add(*last_, host_.game().time()); !added) {
            host_.commands().stopLine(added.error());
            animation_.reset();
            return;
        }
    }
    if (!framesFolder_) {
        return;
    }
    const std::filesystem::path file = *framesFolder_ / Host::frameFileName(frame);
    if (Status written = writePng(file, *last_); !written) {
        host_.commands().stopLine(fmt::format("frames: {}", written.error()));
        framesFolder_.reset();
        return;
    }
    written_.push_back(file);
    if (progress_) {
        const int done = host_.frames().runDone();
        const int total = host_.frames().runTotal();
        // A run of three frames shows 1/3, 2/3 and 3/3 on one line; a run of one shows nothing.
        if (total > 1) {
            std::fprintf(stderr, "\rwriting frames: %d/%d (%s)", done, total,
                         Host::utf8(file.filename()).c_str());
            progressShown_ = true;
        }
        // The flag makes sure that only a line shown here is erased.
        if (progressShown_ && done == total) {
            std::fprintf(stderr, "\r\033[K"); // the line goes when the work is done
            progressShown_ = false;
        }
    }
    // Reached only after the frame's file was written. Thumbnail and label are added together, so
    // the same index in both lists means the same frame; frame 12 at 0.1 s is labelled "#12  0.10
    // s".
    if (sheetScale_ > 0) {
        thumbnails_.push_back(thumbnail(*last_, sheetScale_));
        // The time this frame showed: the frame loop moves it after the frame.
        labels_.push_back(fmt::format("#{}  {:.2f} s", frame, host_.game().time()));
    }
}

void Pictures::keepForSheet(int columns, int scale) {
    // Frames written before this call have no thumbnail and do not appear on the sheet.
    sheetColumns_ = columns;
    sheetScale_ = scale;
}

Status Pictures::writeSheet(const std::filesystem::path& file) {
    if (thumbnails_.empty()) {
        return Host::fail("no frames were written for a contact sheet");
    }
    Status written =
        writeContactSheet(file, std::move(thumbnails_), sheetColumns_, std::move(labels_));
    // Cleared whether or not the write worked, which also gives the moved-from lists a known
    // state; another sheet needs new frames.
    thumbnails_.clear();
    labels_.clear();
    return written;
}

} // namespace Tessary::Render
