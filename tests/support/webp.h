// Animated WebP pictures read back for tests: their canvas and each frame's
// duration.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <webp/demux.h>

#include "support/files.h"

namespace skyvane::test {

struct DecodedWebP {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<int> durations; // ms, a frame each
};

// The picture's canvas and frames; nothing when it is no WebP picture.
inline DecodedWebP decodeWebP(const std::filesystem::path& file) {
    const std::string bytes = readFile(file);
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    DecodedWebP decoded;
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) {
        return decoded;
    }
    decoded.width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    decoded.height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux, 1, &frame) != 0) {
        do {
            decoded.durations.push_back(frame.duration);
        } while (WebPDemuxNextFrame(&frame) != 0);
        WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(demux);
    return decoded;
}

} // namespace skyvane::test
