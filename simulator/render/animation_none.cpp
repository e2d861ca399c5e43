// A build without libwebp's encoder (Windows): no animations. The option that
// asks for one is refused before a run starts, so this is never reached.
#include "animation.h"

namespace Tessary::Render {

struct Animation::Encoder {};

Animation::Animation(std::filesystem::path file) : file_(std::move(file)) {}

Animation::~Animation() = default;

Status Animation::add(const Image&, float) {
    return Host::fail("this build has no animations");
}

Status Animation::finish() {
    return Host::fail("this build has no animations");
}

} // namespace Tessary::Render
