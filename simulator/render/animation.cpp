// Animated WebP pictures with libwebp's animation encoder.
#include "animation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "tessary_sim/files.h"

namespace Tessary::Render {

// Collects rendered frames into one animated WebP and writes it to a file at the end. The first
// frame to `add` creates the libwebp encoder and fixes the canvas size; each later one must match
// it. Frames are stamped with their start on a running millisecond clock, `shownMs_`, which
// advances by the game time passed since the frame before. `finish` must come after at least one
// added frame: it closes the last frame's duration, assembles the bytes and stores them. This
// struct owns the raw encoder handle, so dropping it frees libwebp's memory.
struct Animation::Encoder {
    WebPAnimEncoder* encoder = nullptr;
    WebPConfig config{};
    ~Encoder() {
        if (encoder != nullptr) {
            WebPAnimEncoderDelete(encoder);
        }
    }
};

Animation::Animation(std::filesystem::path file) : file_(std::move(file)) {}
// Defined here, where `Encoder` is a complete type, because destroying the owned encoder needs its
// destructor.
Animation::~Animation() = default;

Status Animation::add(const Image& frame, float gameTime) {
    if (frame.width <= 0 || frame.height <= 0) {
        return Host::fail("animation: an empty frame");
    }
    if (frame.width > WEBP_MAX_DIMENSION || frame.height > WEBP_MAX_DIMENSION) {
        return Host::fail(fmt::format("animation: a frame of {} x {} is larger than a WebP "
                                      "picture holds ({} x {} at most)",
                                      frame.width, frame.height, WEBP_MAX_DIMENSION,
                                      WEBP_MAX_DIMENSION));
    }
    if (!encoder_) {
        encoder_ = std::make_unique<Encoder>();
        WebPAnimEncoderOptions options;
        // Both calls return 0 when the library's ABI does not match the headers.
        if (WebPAnimEncoderOptionsInit(&options) == 0 || WebPConfigInit(&encoder_->config) == 0) {
            return Host::fail("animation: libwebp is not the version this program was built with");
        }
        options.allow_mixed = 1; // flat areas lossless, the rest lossy
        encoder_->config.quality = 80.0f;
        encoder_->config.method = 4;
        encoder_->encoder = WebPAnimEncoderNew(frame.width, frame.height, &options);
        if (encoder_->encoder == nullptr) {
            return Host::fail("animation: cannot start the encoder");
        }
        width_ = frame.width;
        height_ = frame.height;
    } else {
        if (frame.width != width_ || frame.height != height_) {
            return Host::fail(fmt::format(
                "animation: a frame of {} x {} in an animation of {} x {} (the canvas size "
                "changed)",
                frame.width, frame.height, width_, height_));
        }
        // The frame before this one lasts as long as the game time moved.
        double step = static_cast<double>(gameTime) - static_cast<double>(lastTime_);
        // Zero, negative and NaN steps fail the first test and infinity the second, so time that
        // stands still or jumps back still moves the clock forward. From 1.0 to 1.25 the step is
        // 250 ms, unless the cap is lower.
        step = step > 0.0 && std::isfinite(step) ? std::min(step, kLongestFrameSeconds)
                                                 : kStillFrameSeconds;
        lastStepMs_ = step * 1000.0;
        shownMs_ += lastStepMs_;
    }
    WebPPicture picture;
    if (WebPPictureInit(&picture) == 0) {
        return Host::fail("animation: cannot make a picture");
    }
    // Set before the import, so that the pixels stay ARGB rather than being converted to lossy
    // YUV.
    picture.use_argb = 1;
    picture.width = frame.width;
    picture.height = frame.height;
    // The stride is in bytes: rows are tightly packed, four bytes a pixel.
    if (WebPPictureImportRGBA(&picture, frame.pixels.data(), frame.width * 4) == 0) {
        WebPPictureFree(&picture);
        return Host::fail("animation: out of memory");
    }
    // Rounding the total, not each step, keeps errors from adding up: steps of 16.67 ms give 17,
    // 33, 50.
    const int added = WebPAnimEncoderAdd(
        encoder_->encoder, &picture, static_cast<int>(std::lround(shownMs_)), &encoder_->config);
    // Freed before the result is checked, so both outcomes release it.
    WebPPictureFree(&picture);
    if (added == 0) {
        return Host::fail(fmt::format("animation: {}", WebPAnimEncoderGetError(encoder_->encoder)));
    }
    lastTime_ = gameTime;
    ++frames_;
    return {};
}

Status Animation::finish() {
    if (!encoder_ || frames_ == 0) {
        return Host::fail("animation: no frames were rendered");
    }
    // The last frame lasts as long as the one before it.
    const double end = shownMs_ + (frames_ > 1 ? lastStepMs_ : 1000.0 * kStillFrameSeconds);
    // A null picture adds no frame; its timestamp tells the encoder when the last one ends.
    if (WebPAnimEncoderAdd(encoder_->encoder, nullptr, static_cast<int>(std::lround(end)),
                           nullptr) == 0) {
        return Host::fail(fmt::format("animation: {}", WebPAnimEncoderGetError(encoder_->encoder)));
    }
    WebPData data;
    WebPDataInit(&data);
    if (WebPAnimEncoderAssemble(encoder_->encoder, &data) == 0) {
        return Host::fail(fmt::format("animation: {}", WebPAnimEncoderGetError(encoder_->encoder)));
    }
    // Copied because the next call frees libwebp's buffer.
    const std::string bytes(reinterpret_cast<const char*>(data.bytes), data.size);
    WebPDataClear(&data);
    // From here a second `finish` stops at its first check.
    encoder_.reset();
    if (Status written = Host::writeFileAtomically(file_, bytes); !written) {
        return Host::fail(fmt::format("animation: {}", written.error()));
    }
    return {};
}

} // namespace Tessary::Render
