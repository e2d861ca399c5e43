// RGBA images: PNG files and contact sheets.
#include "image.h"

#include <fcntl.h>
#include <unistd.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace Tessary::Render {

namespace {

void appendBytes(void* context, void* data, int size) {
    auto& bytes = *static_cast<std::vector<std::uint8_t>*>(context);
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + size);
}

Status writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    const auto failed = [&file] {
        return Host::fail(fmt::format("cannot write {}: {}", file.string(), std::strerror(errno)));
    };
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return failed();
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            Status error = failed();
            ::close(fd);
            return error;
        }
        done += static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0) {
        return failed();
    }
    return {};
}

} // namespace

Status writePng(const std::filesystem::path& file, const Image& image) {
    if (image.width <= 0 || image.height <= 0) {
        return Host::fail("no picture to write");
    }
    std::error_code made;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), made);
    }
    std::vector<std::uint8_t> bytes;
    if (stbi_write_png_to_func(appendBytes, &bytes, image.width, image.height, 4,
                               image.pixels.data(), image.width * 4) == 0) {
        return Host::fail(fmt::format("cannot encode {}", file.string()));
    }
    return writeFile(file, bytes);
}

Result<Image> readPng(const std::filesystem::path& file) {
    Image image;
    int channels = 0;
    unsigned char* data = stbi_load(file.c_str(), &image.width, &image.height, &channels, 4);
    if (data == nullptr) {
        return Host::fail(fmt::format("cannot read {}: {}", file.string(), stbi_failure_reason()));
    }
    image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
    stbi_image_free(data);
    return image;
}

Image contactSheet(const std::vector<Image>& frames, int columns, int scale) {
    Image sheet;
    if (frames.empty() || columns <= 0 || scale <= 0) {
        return sheet;
    }
    const int cellW = frames.front().width / scale;
    const int cellH = frames.front().height / scale;
    const int gap = 6;
    const int rows = (static_cast<int>(frames.size()) + columns - 1) / columns;
    sheet.width = columns * (cellW + gap) + gap;
    sheet.height = rows * (cellH + gap) + gap;
    sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 4, 0);
    for (std::size_t p = 0; p < sheet.pixels.size(); p += 4) {
        sheet.pixels[p] = sheet.pixels[p + 1] = sheet.pixels[p + 2] = 24;
        sheet.pixels[p + 3] = 255;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Image& frame = frames[i];
        const int ox =
            gap + static_cast<int>(i % static_cast<std::size_t>(columns)) * (cellW + gap);
        const int oy =
            gap + static_cast<int>(i / static_cast<std::size_t>(columns)) * (cellH + gap);
        for (int y = 0; y < cellH && (y + 1) * scale <= frame.height; ++y) {
            for (int x = 0; x < cellW && (x + 1) * scale <= frame.width; ++x) {
                unsigned sum[4] = {0, 0, 0, 0};
                for (int sy = 0; sy < scale; ++sy) {
                    for (int sx = 0; sx < scale; ++sx) {
                        const std::uint8_t* px = frame.at(x * scale + sx, y * scale + sy);
                        for (int c = 0; c < 4; ++c) {
                            sum[c] += px[c];
                        }
                    }
                }
                std::uint8_t* out = sheet.at(ox + x, oy + y);
                for (int c = 0; c < 4; ++c) {
                    out[c] =
                        static_cast<std::uint8_t>(sum[c] / static_cast<unsigned>(scale * scale));
                }
            }
        }
    }
    return sheet;
}

Difference compare(const Image& a, const Image& b, int tolerance) {
    Difference difference;
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) {
        difference.meanChannel = 255.0;
        difference.pixelsOff = 1.0;
        return difference;
    }
    double total = 0.0;
    std::size_t off = 0;
    for (std::size_t p = 0; p < a.pixels.size(); p += 4) {
        int largest = 0;
        for (int c = 0; c < 4; ++c) {
            const int d =
                std::abs(static_cast<int>(a.pixels[p + c]) - static_cast<int>(b.pixels[p + c]));
            total += d;
            largest = std::max(largest, d);
        }
        if (largest > tolerance) {
            ++off;
        }
    }
    difference.meanChannel = total / static_cast<double>(a.pixels.size());
    difference.pixelsOff = static_cast<double>(off) / static_cast<double>(a.pixels.size() / 4);
    return difference;
}

} // namespace Tessary::Render
