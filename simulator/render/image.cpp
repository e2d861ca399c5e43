// RGBA images: PNG files and contact sheets.
#include "image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "tessary_sim/files.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Render {

namespace {

void appendBytes(void* context, void* data, int size) {
    auto& bytes = *static_cast<std::vector<std::uint8_t>*>(context);
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + size);
}

} // namespace

Status writePng(const std::filesystem::path& file, const Image& image) {
    if (image.width <= 0 || image.height <= 0) {
        return Host::fail("no picture to write");
    }
    std::vector<std::uint8_t> bytes;
    if (stbi_write_png_to_func(appendBytes, &bytes, image.width, image.height, 4,
                               image.pixels.data(), image.width * 4) == 0) {
        return Host::fail(fmt::format("cannot encode {}", Host::utf8(file)));
    }
    // Whole or not at all: a full disk never leaves a torn picture in place of
    // the one it was to replace.
    return Host::writeFileAtomically(
        file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<Image> readPng(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (!in && !in.eof()) {
        return Host::fail(fmt::format("cannot read {}", Host::utf8(file)));
    }
    Image image;
    int channels = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &image.width,
                                                &image.height, &channels, 4);
    if (data == nullptr) {
        return Host::fail(
            fmt::format("cannot read {}: {}", Host::utf8(file), stbi_failure_reason()));
    }
    image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
    stbi_image_free(data);
    return image;
}

Image shrink(const Image& image, int width, int height) {
    Image small;
    if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0) {
        return small;
    }
    small.width = width;
    small.height = height;
    small.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const int top = y * image.height / height;
        const int bottom = std::max(top + 1, (y + 1) * image.height / height);
        for (int x = 0; x < width; ++x) {
            const int left = x * image.width / width;
            const int right = std::max(left + 1, (x + 1) * image.width / width);
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = top; sy < bottom; ++sy) {
                for (int sx = left; sx < right; ++sx) {
                    const std::uint8_t* px = image.at(sx, sy);
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += px[c];
                    }
                }
            }
            const auto count = static_cast<unsigned>((bottom - top) * (right - left));
            std::uint8_t* out = small.at(x, y);
            for (int c = 0; c < 4; ++c) {
                out[c] = static_cast<std::uint8_t>(sum[c] / count);
            }
        }
    }
    return small;
}

namespace {

// 5 x 7 glyphs, a row a byte, the leftmost dot in bit 4.
struct Glyph {
    char c;
    std::uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
};

const Glyph* glyphOf(char c) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.c == c) {
            return &glyph;
        }
    }
    return nullptr;
}

} // namespace

int drawLabel(Image& image, int x, int y, const std::string& text, int scale, std::uint8_t grey) {
    const int advance = 6 * scale;
    int pen = x;
    for (const char c : text) {
        if (const Glyph* glyph = glyphOf(c)) {
            for (int row = 0; row < 7; ++row) {
                for (int column = 0; column < 5; ++column) {
                    if ((glyph->rows[row] & (0x10 >> column)) == 0) {
                        continue;
                    }
                    for (int dy = 0; dy < scale; ++dy) {
                        for (int dx = 0; dx < scale; ++dx) {
                            const int px = pen + column * scale + dx;
                            const int py = y + row * scale + dy;
                            if (px >= 0 && py >= 0 && px < image.width && py < image.height) {
                                std::uint8_t* at = image.at(px, py);
                                at[0] = at[1] = at[2] = grey;
                                at[3] = 255;
                            }
                        }
                    }
                }
            }
        }
        pen += advance;
    }
    return pen - x;
}

Image contactSheet(const std::vector<Image>& cells, int columns,
                   const std::vector<std::string>& labels) {
    Image sheet;
    if (cells.empty() || columns <= 0 || cells.front().width <= 0 || cells.front().height <= 0) {
        return sheet;
    }
    const int cellW = cells.front().width;
    const int cellH = cells.front().height;
    const int gap = 6;
    // Labels as large as the cell's width allows, up to twice the font.
    const int labelScale = cellW >= 240 ? 2 : 1;
    const int strip = labels.empty() ? 0 : labelHeight(labelScale) + gap;
    const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
    sheet.width = columns * (cellW + gap) + gap;
    sheet.height = rows * (cellH + strip + gap) + gap;
    sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 4, 0);
    for (std::size_t p = 0; p < sheet.pixels.size(); p += 4) {
        sheet.pixels[p] = sheet.pixels[p + 1] = sheet.pixels[p + 2] = 24;
        sheet.pixels[p + 3] = 255;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Image fitted = cells[i].width == cellW && cells[i].height == cellH
                                 ? Image{}
                                 : shrink(cells[i], cellW, cellH);
        const Image& cell = fitted.pixels.empty() ? cells[i] : fitted;
        if (cell.width != cellW || cell.height != cellH) {
            continue; // an empty picture
        }
        const int ox =
            gap + static_cast<int>(i % static_cast<std::size_t>(columns)) * (cellW + gap);
        const int oy =
            gap + static_cast<int>(i / static_cast<std::size_t>(columns)) * (cellH + strip + gap);
        for (int y = 0; y < cellH; ++y) {
            std::copy(cell.at(0, y), cell.at(0, y) + static_cast<std::size_t>(cellW) * 4,
                      sheet.at(ox, oy + y));
        }
        if (i < labels.size()) {
            // Clipped to its own cell's width.
            Image line;
            line.width = cellW;
            line.height = labelHeight(labelScale);
            line.pixels.assign(static_cast<std::size_t>(line.width) * line.height * 4, 0);
            drawLabel(line, 0, 0, labels[i], labelScale);
            for (int y = 0; y < line.height; ++y) {
                for (int x = 0; x < line.width; ++x) {
                    if (line.at(x, y)[3] != 0) {
                        std::copy(line.at(x, y), line.at(x, y) + 4,
                                  sheet.at(ox + x, oy + cellH + gap / 2 + y));
                    }
                }
            }
        }
    }
    return sheet;
}

Image contactSheet(const std::vector<Image>& frames, int columns, int scale) {
    if (frames.empty() || scale <= 0) {
        return Image{};
    }
    const int cellW = frames.front().width / scale;
    const int cellH = frames.front().height / scale;
    std::vector<Image> cells;
    cells.reserve(frames.size());
    for (const Image& frame : frames) {
        cells.push_back(shrink(frame, cellW, cellH));
    }
    return contactSheet(cells, columns);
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
