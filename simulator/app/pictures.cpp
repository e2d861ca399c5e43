// Pictures of the host's screen.
#include "pictures.h"

#include <cstdio>

#include "tessary_sim/host.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Render {

// Turns the host's finished frames into PNG files, either on a console command or for each frame
// while a folder is set. afterFrame drops the kept picture and, when recording, renders the new
// frame, writes it and notes its path. A screenshot reuses that picture or renders one itself, and
// writeSheet reads the noted files back from disk. Results are strings in which empty means
// success.
Pictures::Pictures(Host::Host& host, RenderFrame render)
    : host_(host), render_(std::move(render)) {}

// Both handlers capture `this`, so this object must outlive the host's use of the commands.
void Pictures::addCommands() {
    host_.addCommand("screenshot", "screenshot FILE: writes the last frame as a PNG picture",
                     [this](const std::vector<std::string>& words) -> std::string {
                         if (words.size() != 2) {
                             return "usage: screenshot FILE";
                         }
                         // Empty when afterFrame made no picture; the one rendered here is kept,
                         // so a second screenshot of the same frame does not render again.
                         if (last_.pixels.empty()) {
                             std::string error;
                             last_ = render_(error);
                             if (last_.pixels.empty()) {
                                 return "screenshot: " + error;
                             }
                         }
                         return writePng(words[1], last_);
                     });
    host_.addCommand("frames",
                     "frames DIR|off: writes every frame as DIR/frame-NNNNN.png, or stops",
                     [this](const std::vector<std::string>& words) -> std::string {
                         if (words.size() != 2) {
                             return "usage: frames DIR|off";
                         }
                         if (words[1] == "off") {
                             // Only the folder is cleared: written_ keeps its paths, so a sheet
                             // can still show the frames recorded before.
                             framesFolder_.reset();
                             return {};
                         }
                         return startFrames(words[1]);
                     });
}

std::string Pictures::startFrames(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return "frames: cannot make " + folder.string() + ": " + error.message();
    }
    // Set only once the folder exists, so a failed call leaves an earlier recording running.
    framesFolder_ = folder;
    return {};
}

void Pictures::afterFrame(int frame) {
    // Dropped even when not recording, or a later screenshot would write an older frame.
    last_ = Image{};
    if (!framesFolder_) {
        return;
    }
    std::string error;
    last_ = render_(error);
    if (last_.pixels.empty()) {
        host_.console().log("frames: " + error);
        // Stops the recording, so a lasting failure is logged once and not at every frame.
        framesFolder_.reset();
        return;
    }
    char name[32];
    // Zero padding makes names sort in frame order: frame 42 gives frame-00042.png.
    std::snprintf(name, sizeof name, "frame-%05d.png", frame);
    const std::filesystem::path file = *framesFolder_ / name;
    const std::string written = writePng(file, last_);
    if (!written.empty()) {
        host_.console().log("frames: " + written);
        framesFolder_.reset();
        return;
    }
    // Reached only after a successful write, so writeSheet never looks for a picture that failed.
    written_.push_back(file);
}

std::string Pictures::writeSheet(const std::filesystem::path& file, int columns, int scale) {
    std::vector<Image> frames;
    for (const auto& path : written_) {
        std::string error;
        frames.push_back(readPng(path, error));
        if (!error.empty()) {
            return error;
        }
    }
    if (frames.empty()) {
        return "no frames were written for a contact sheet";
    }
    return writePng(file, contactSheet(frames, columns, scale));
}

} // namespace Tessary::Render
