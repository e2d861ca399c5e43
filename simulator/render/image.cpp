// RGBA images: PNG files and contact sheets.
#include "image.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
int stbi_write_png(const char* filename, int w, int h, int comp, const void* data,
                   int stride_in_bytes);
unsigned char* stbi_load(const char* filename, int* x, int* y, int* comp, int req_comp);
void stbi_image_free(void* data);
const char* stbi_failure_reason(void);
}

namespace Tessary::Render {

std::string writePng(const std::filesystem::path& file, const Image& image) {
    if (image.width <= 0 || image.height <= 0) {
        return "no picture to write";
    }
    std::error_code made;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), made);
    }
    if (stbi_write_png(file.c_str(), image.width, image.height, 4, image.pixels.data(),
                       image.width * 4) == 0) {
        return "cannot write " + file.string();
    }
    return {};
}

Image readPng(const std::filesystem::path& file, std::string& error) {
    Image image;
    int channels = 0;
    unsigned char* data = stbi_load(file.c_str(), &image.width, &image.height, &channels, 4);
    if (data == nullptr) {
        error = "cannot read " + file.string() + ": " + stbi_failure_reason();
        return Image{};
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
