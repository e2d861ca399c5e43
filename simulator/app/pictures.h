// Pictures of the host's screen: screenshots, every frame to a folder, and a
// contact sheet of those frames. Listens to the host's frame loop.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "tessary_sim/command_line.h"
#include "tessary_sim/frame_loop.h"

namespace Tessary::Host {
class Host;
}

namespace Tessary::Render {

class Pictures : public Host::FrameListener {
public:
    // `render` makes a picture of the frame just finished, or says why it cannot.
    using RenderFrame = std::function<Result<Image>()>;
    // Registers `screenshot FILE` and `frames DIR|off` and listens to the frames.
    Pictures(Host::Host& host, RenderFrame render);
    ~Pictures() override;
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    bool wantsScreen() const override { return framesFolder_.has_value(); }
    void afterFrame(int frame) override;

    Status startFrames(const std::filesystem::path& folder);
    // Writes a contact sheet of the frames written so far.
    Status writeSheet(const std::filesystem::path& file, int columns, int scale);

private:
    Status screenshot(const Host::Words& words);
    Status frames(const Host::Words& words);

    Host::Host& host_;
    RenderFrame render_;
    std::optional<std::filesystem::path> framesFolder_;
    std::vector<std::filesystem::path> written_;
    std::optional<Image> last_; // the picture of the last frame, once made
};

} // namespace Tessary::Render
