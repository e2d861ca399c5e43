// An animated WebP picture of a run: frames added as they are rendered, each
// shown for as long as the game time moves until the next one.
#pragma once

#include <filesystem>
#include <memory>

#include "image.h"
#include "tessary_sim/frame_loop.h"

namespace Tessary::Render {

class Animation {
public:
    // A frame whose game time does not move on (a settings frame, time set
    // back) shows for one host frame; a step longer than this is cut to it.
    static constexpr double kStillFrameSeconds = Host::FrameLoop::kFrameSeconds;
    static constexpr double kLongestFrameSeconds = 10.0;

    explicit Animation(std::filesystem::path file);
    ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    const std::filesystem::path& file() const { return file_; }
    int frames() const noexcept { return frames_; }

    // A frame rendered at `gameTime`. Every frame must have the first one's size.
    Status add(const Image& frame, float gameTime);
    // Encodes the animation and writes the file (replaced atomically).
    Status finish();

private:
    struct Encoder;
    std::filesystem::path file_;
    std::unique_ptr<Encoder> encoder_;
    int frames_ = 0;
    double shownMs_ = 0.0;    // where the frame being added starts
    double lastStepMs_ = 0.0; // the last frame's own length, for the final one
    float lastTime_ = 0.0f;
    int width_ = 0;
    int height_ = 0;
};

} // namespace Tessary::Render
