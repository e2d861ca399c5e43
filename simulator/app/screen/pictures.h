// Pictures of the host's screen: screenshots, every frame to a folder, and a
// contact sheet of those frames. Listens to the host's frame loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "animation.h"
#include "image.h"
#include "tessary_sim/command_line.h"
#include "tessary_sim/frame_loop.h"

namespace Tessary::Host {
class Simulator;
}

namespace Tessary::Render {

class Pictures : public Host::FrameListener {
public:
    // `render` makes a picture of the frame just finished, or says why it cannot.
    using RenderFrame = std::function<Result<Image>()>;
    // Listens to the host's frames.
    Pictures(Host::Simulator& host, RenderFrame render);
    ~Pictures() override;
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // Runs a `screenshot` or a `frames` line.
    Status command(const Host::Words& words);

    bool wantsScreen() const override { return framesFolder_.has_value() || animation_ != nullptr; }
    void afterFrame(int frame) override;

    Status startFrames(const std::filesystem::path& folder);
    // From now on, adds every frame to an animated picture written by
    // `finishAnimation`.
    void startAnimation(const std::filesystem::path& file);
    Status finishAnimation();
    // Shows on standard error how many frames of a long `frame N` were
    // written, on one line rewritten in place (for a terminal).
    void showProgress(bool show) noexcept { progress_ = show; }
    // From now on, keeps a thumbnail of every frame written, `scale` times
    // smaller than the first: all a contact sheet needs, so memory grows by a
    // thumbnail a frame, not by a frame.
    void keepForSheet(int columns, int scale);
    // Writes a contact sheet of the frames kept, each labelled with its frame
    // number and game time; a frame of another size than the first is scaled
    // into its cell.
    Status writeSheet(const std::filesystem::path& file);
    // The frame files written, in order.
    const std::vector<std::filesystem::path>& written() const noexcept { return written_; }

private:
    Status screenshot(const Host::Words& words);
    Status frames(const Host::Words& words);

    Host::Simulator& host_;
    RenderFrame render_;
    std::optional<std::filesystem::path> framesFolder_;
    std::vector<std::filesystem::path> written_;
    std::vector<Image> thumbnails_;
    std::vector<std::string> labels_; // "#FRAME  TIME s" under each thumbnail
    int sheetColumns_ = 0;
    int sheetScale_ = 0;
    std::optional<Image> last_; // the picture of the last frame, once made
    std::unique_ptr<Animation> animation_;
    bool progress_ = false;
    bool progressShown_ = false;
};

} // namespace Tessary::Render
