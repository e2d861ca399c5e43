// Pictures of the host's screen: screenshots, every frame to a folder, and a
// contact sheet of those frames.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image.h"

namespace Tessary::Host {
class Host;
}

namespace Tessary::Render {

class Pictures {
public:
    // `render` draws the frame just finished; it returns an empty image when no
    // picture can be made, with `error` saying why.
    using RenderFrame = std::function<Image(std::string& error)>;
    Pictures(Host::Host& host, RenderFrame render);

    // Registers `screenshot FILE` and `frames DIR|off`.
    void addCommands();
    // Called after every host frame.
    void afterFrame(int frame);

    std::string startFrames(const std::filesystem::path& folder);
    // Writes a contact sheet of the frames written so far.
    std::string writeSheet(const std::filesystem::path& file, int columns, int scale);

private:
    Host::Host& host_;
    RenderFrame render_;
    std::optional<std::filesystem::path> framesFolder_;
    std::vector<std::filesystem::path> written_;
    Image last_;
};

} // namespace Tessary::Render
