// RGBA images: PNG files and contact sheets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Render {

using Host::Result;
using Host::Status;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // RGBA, rows top to bottom

    std::uint8_t* at(int x, int y) {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    const std::uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

// Encodes the image as a PNG in memory and writes it with every write checked,
// so a full disk or a failing device is reported, never a truncated file.
Status writePng(const std::filesystem::path& file, const Image& image);
Result<Image> readPng(const std::filesystem::path& file);
// A PNG picture's width and height, read from its header alone: what decoding
// it would make, known before it is paid for.
struct PictureSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};
Result<PictureSize> readPngSize(const std::filesystem::path& file);

// The image scaled down to `width` x `height`, each pixel the mean of the
// pixels it covers.
Image shrink(const Image& image, int width, int height);

// A contact sheet made a row of pixels at a time: cells laid out left to
// right, top to bottom, `columns` a row, on a dark background; every cell as
// large as the largest picture, each picture at its own size in the top left
// of its cell. With labels (one a cell), each is written in light digits
// under its cell. A cell's picture is let go once the rows are past it, so a
// sheet written as it is made never holds more than its pictures.
class SheetRows {
public:
    static constexpr int kGap = 6;

    SheetRows(std::vector<Image> cells, int columns, std::vector<std::string> labels = {});

    // The sheet's size; 0 x 0 when it has no picture.
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    // The next row, top to bottom: `width()` RGBA pixels.
    const std::vector<std::uint8_t>& next();

private:
    void startRow(int cellRow);

    std::vector<Image> cells_;
    std::vector<std::string> labels_;
    std::vector<Image> labelImages_; // the labels of the row of cells being made
    std::vector<std::uint8_t> row_;
    int columns_ = 0;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
    int labelScale_ = 1;
    int strip_ = 0;
    int width_ = 0;
    int height_ = 0;
    int next_ = 0;
    int labelledRow_ = -1;
};

// The whole sheet in memory.
Image contactSheet(const std::vector<Image>& cells, int columns,
                   const std::vector<std::string>& labels = {});

// A frame `scale` times smaller (at least a pixel each way).
Image thumbnail(const Image& frame, int scale);

// Writes `text` at (x, y) in a small built-in bitmap font (digits, '.', '-',
// '+', '#', 'e', 's', ' '; other characters are left blank), each dot `scale`
// pixels square, clipped to the image; returns the width written.
int drawLabel(Image& image, int x, int y, const std::string& text, int scale,
              std::uint8_t grey = 220);
// The height of a label line at `scale`.
constexpr int labelHeight(int scale) {
    return 7 * scale;
}
// Frames shrunk by `scale` (a whole divisor) and laid out as above.
Image contactSheet(const std::vector<Image>& frames, int columns, int scale);

// Where a picture differs from the expected one: the pixels whose largest
// channel difference exceeds `tolerance` (a pixel only one of the two has, when
// their sizes differ, counts), the largest difference, and a picture of the
// larger size showing them in red over a dimmed grey copy of `actual`.
struct PixelDifference {
    std::size_t pixels = 0;
    int largest = 0;
    Image picture;
};
PixelDifference differenceOf(const Image& actual, const Image& expected, int tolerance);

} // namespace Tessary::Render
