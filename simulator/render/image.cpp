// RGBA images: PNG files and contact sheets.
#include "image.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "tessary_sim/files.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Render {

namespace {

// Moves RGBA pictures between PNG files and memory, scales them down, tiles them into contact
// sheets and compares two of them pixel by pixel. Encoding and decoding go through stb, with the
// PNG built whole in memory by this callback before anything reaches the disk. A sheet is produced
// by SheetRows one pixel row at a time, which startRow feeds with label strips drawn from the
// small font, and contactSheet collects those rows into one Image. Pictures that cannot be made
// come back as an empty Image, while file errors come back as a failed Result or Status.
void appendBytes(void* context, void* data, int size) {
    auto& bytes = *static_cast<std::vector<std::uint8_t>*>(context);
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + size);
}

} // namespace

// The pixels must hold width * height * 4 bytes with no padding between rows, since the encoder is
// given a stride of width * 4 and reads straight from the vector.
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

// Reads just the first 24 bytes, so the cost is the same for a picture of any size. Nothing after
// the width and height is checked; a file that passes here can still fail in readPng.
Result<PictureSize> readPngSize(const std::filesystem::path& file) {
    // The signature, then the first chunk, which must be the header: its
    // length, its type, then the width and the height, big-endian.
    constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
    // 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4 of width and 4 of height: the
    // type starts at 12, the width at 16 and the height at 20.
    constexpr std::size_t kHeaderEnd = 24;
    std::error_code error;
    // Asked before opening, because opening something like a named pipe could block. The
    // error_code overloads keep a failed lookup from throwing.
    if (!std::filesystem::is_regular_file(file, error)) {
        return Host::fail(fmt::format(
            "cannot read {}: {}", Host::utf8(file),
            std::filesystem::exists(file, error) ? "it is not a regular file" : "no such file"));
    }
    std::ifstream in(file, std::ios::binary);
    std::string head(kHeaderEnd, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than 24 bytes, or one that could not be opened, gives a smaller count and
    // ends in the same error as a wrong signature.
    if (static_cast<std::size_t>(in.gcount()) != kHeaderEnd ||
        std::string_view(head).substr(0, kSignature.size()) != kSignature ||
        head.compare(12, 4, "IHDR") != 0) {
        return Host::fail(fmt::format("cannot read {}: not a PNG picture", Host::utf8(file)));
    }
    // Each step shifts the earlier bytes up and adds the next: 00 00 03 20 becomes 3 * 256 + 32 =
    // 800. The cast to unsigned char matters where char is signed, as a byte of 0x80 or more would
    // otherwise extend its sign over the higher bits.
    const auto bigEndian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = (value << 8U) | static_cast<unsigned char>(head[at + i]);
        }
        return value;
    };
    const std::uint32_t width = bigEndian(16);
    const std::uint32_t height = bigEndian(20);
    // Below the largest int, so the casts in the returned PictureSize keep the value.
    constexpr std::uint32_t kLargest = 1U << 30U;
    if (width == 0 || height == 0 || width > kLargest || height > kLargest) {
        return Host::fail(fmt::format("cannot read {}: its header claims {} x {}", Host::utf8(file),
                                      width, height));
    }
    return PictureSize{static_cast<int>(width), static_cast<int>(height)};
}

// Looks at the size in the header first and decodes the pixels only if neither side exceeds the
// limit. The result has four channels whatever the file stores.
Result<Image> readPng(const std::filesystem::path& file) {
    // A picture of the largest canvas, uncompressed, and then some.
    constexpr std::uintmax_t kLargestFile = std::uintmax_t{1} << 30U;
    Result<std::string> read = Host::readFileWhole(file, kLargestFile);
    if (!read) {
        return Host::fail(read.error());
    }
    const std::string& bytes = *read;
    // No larger than a canvas can be: a header may claim any size, and the
    // picture would be made that large before anything else is read.
    constexpr int kLargestSide = 16384;
    int width = 0;
    int height = 0;
    int channels = 0;
    // If the header cannot be understood, this check is passed over and the full decode below is
    // left to report the reason.
    if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                              static_cast<int>(bytes.size()), &width, &height, &channels) != 0 &&
        (width > kLargestSide || height > kLargestSide)) {
        return Host::fail(fmt::format("cannot read {}: {} x {} is larger than any frame",
                                      Host::utf8(file), width, height));
    }
    Image image;
    // The final 4 asks for RGBA output; `channels` receives the file's own count, so it must not
    // be used to size the copy below.
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &image.width,
                                                &image.height, &channels, 4);
    if (data == nullptr) {
        return Host::fail(
            fmt::format("cannot read {}: {}", Host::utf8(file), stbi_failure_reason()));
    }
    image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
    // stb owns the decoded buffer, so it is released here once the vector has its own copy.
    stbi_image_free(data);
    return image;
}

// Maps each target pixel to a block of source pixels and averages it channel by channel, alpha
// included, rounding down. A size of zero or less on either side gives an empty image.
Image shrink(const Image& image, int width, int height) {
    Image small;
    if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0) {
        return small;
    }
    small.width = width;
    small.height = height;
    small.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Blocks meet without gap or overlap when shrinking: from 10 rows to 4 they are 0-1, 2-4,
        // 5-6 and 7-9, because each block ends where the next one starts.
        const int top = y * image.height / height;
        // At least one source row, even when the target is taller than the source: from 2 rows to
        // 4, target row 0 would otherwise cover 0 to 0 and the mean would divide by zero. `top` is
        // below image.height, so top + 1 stays in range.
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
// Order does not matter, since glyphOf scans from the start and takes the first match. A new
// character needs only an entry here.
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

// Returns nullptr for a character without an entry, the space among them; drawLabel then leaves a
// blank of the usual width.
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
    // Five dot columns and one blank column to separate the characters.
    const int advance = 6 * scale;
    int pen = x;
    for (const char c : text) {
        if (const Glyph* glyph = glyphOf(c)) {
            for (int row = 0; row < 7; ++row) {
                for (int column = 0; column < 5; ++column) {
                    // The mask starts at 0x10 for column 0 and reaches 0x01 at column 4, so dots
                    // are read left to right.
                    if ((glyph->rows[row] & (0x10 >> column)) == 0) {
                        continue;
                    }
                    for (int dy = 0; dy < scale; ++dy) {
                        for (int dx = 0; dx < scale; ++dx) {
                            const int px = pen + column * scale + dx;
                            const int py = y + row * scale + dy;
                            // Tested for each pixel, so a label may start at a negative position
                            // or run off any edge and still show the part that fits.
                            if (px >= 0 && py >= 0 && px < image.width && py < image.height) {
                                std::uint8_t* at = image.at(px, py);
                                at[0] = at[1] = at[2] = grey;
                                // Full opacity marks the pixel as written, which SheetRows::next
                                // relies on to tell digits from the empty part of a label strip.
                                at[3] = 255;
                            }
                        }
                    }
                }
            }
        }
        pen += advance;
    }
    // Counts blanks, clipped characters and the gap after the last one: three characters at scale
    // 2 give 36.
    return pen - x;
}

// Fixes the whole layout up front, so width() and height() are known before the first row is made.
// With no cells, no columns or only empty pictures it returns early and leaves the size at 0 x 0,
// which callers test for.
SheetRows::SheetRows(std::vector<Image> cells, int columns, std::vector<std::string> labels)
    : cells_(std::move(cells)), labels_(std::move(labels)) {
    if (cells_.empty() || columns <= 0) {
        return;
    }
    // Every cell as large as the largest picture: each shows whole, at its
    // own size, whatever size came first.
    for (const Image& cell : cells_) {
        cellWidth_ = std::max(cellWidth_, cell.width);
        cellHeight_ = std::max(cellHeight_, cell.height);
    }
    if (cellWidth_ <= 0 || cellHeight_ <= 0) {
        return;
    }
    columns_ = columns;
    // Labels as large as the cell's width allows, up to twice the font.
    labelScale_ = cellWidth_ >= 240 ? 2 : 1;
    // Extra height under each cell: 7 + 6 = 13 at scale 1, 14 + 6 = 20 at scale 2, and none
    // without labels.
    strip_ = labels_.empty() ? 0 : labelHeight(labelScale_) + kGap;
    // Rounds up so that a partly filled last row counts: 5 cells in 2 columns make (5 + 1) / 2 = 3
    // rows.
    const int rows = (static_cast<int>(cells_.size()) + columns - 1) / columns;
    // A gap before each column and one after the last: 2 columns of 100 pixels make 2 * 106 + 6 =
    // 218.
    width_ = columns * (cellWidth_ + kGap) + kGap;
    height_ = rows * (cellHeight_ + strip_ + kGap) + kGap;
    row_.resize(static_cast<std::size_t>(width_) * 4);
}

// Returns a reference to the one row buffer, which the next call overwrites, so a caller must use
// or copy it first. Rows come strictly in order, and there is no way back, as startRow lets go of
// earlier pictures.
const std::vector<std::uint8_t>& SheetRows::next() {
    // The buffer still holds the previous row, so it is painted over with the background first.
    for (std::size_t p = 0; p < row_.size(); p += 4) {
        row_[p] = row_[p + 1] = row_[p + 2] = 24;
        row_[p + 3] = 255;
    }
    const int y = next_++;
    const int band = cellHeight_ + strip_ + kGap;
    const int cellRow = (y - kGap) / band;
    // With cells 50 high and a strip of 13, a band is 69: y = 80 gives 74 / 69 = 1 and a remainder
    // of 5, the sixth pixel row of the second row of cells.
    const int within = (y - kGap) % band;
    // The top margin and the gap below each band are plain background. The test on y also keeps
    // out the negative remainders of the first rows.
    if (y < kGap || within >= cellHeight_ + strip_) {
        return row_;
    }
    // True once for each row of cells, at its first pixel row, so labels are drawn once and not
    // for each pixel row.
    if (cellRow != labelledRow_) {
        startRow(cellRow);
    }
    for (int column = 0; column < columns_; ++column) {
        const std::size_t i = static_cast<std::size_t>(cellRow * columns_ + column);
        if (i >= cells_.size()) {
            break;
        }
        std::uint8_t* at =
            row_.data() + static_cast<std::size_t>(kGap + column * (cellWidth_ + kGap)) * 4;
        const Image& cell = cells_[i];
        // A picture shorter or narrower than the cell leaves background below it and to its right.
        if (within < cell.height) {
            std::copy(cell.at(0, within),
                      cell.at(0, within) + static_cast<std::size_t>(cell.width) * 4, at);
        }
        // The label under the cell, clipped to its width.
        const int labelY = within - cellHeight_ - kGap / 2;
        const Image& label = labelImages_[static_cast<std::size_t>(column)];
        // The text starts half a gap under the cell. Without labels the strip is 0 high, so labelY
        // stays negative here; a cell lacking a label has an image of height 0.
        if (labelY >= 0 && labelY < label.height) {
            for (int x = 0; x < label.width; ++x) {
                // Copies only pixels drawLabel touched, which keeps the background visible between
                // the digits.
                if (label.at(x, labelY)[3] != 0) {
                    std::copy(label.at(x, labelY), label.at(x, labelY) + 4,
                              at + static_cast<std::size_t>(x) * 4);
                }
            }
        }
    }
    return row_;
}

// Frees the pictures of finished rows, then draws the labels for the new one. It must run before
// next() reads labelImages_ for that row.
void SheetRows::startRow(int cellRow) {
    // What rows above it held is no longer needed.
    for (int row = labelledRow_ < 0 ? 0 : labelledRow_; row < cellRow; ++row) {
        for (int column = 0; column < columns_; ++column) {
            const std::size_t i = static_cast<std::size_t>(row * columns_ + column);
            if (i < cells_.size()) {
                // Replaced rather than erased, so the indices of the later cells still hold.
                cells_[i] = Image{};
            }
        }
    }
    labelledRow_ = cellRow;
    labelImages_.assign(static_cast<std::size_t>(columns_), Image{});
    for (int column = 0; column < columns_; ++column) {
        const std::size_t i = static_cast<std::size_t>(cellRow * columns_ + column);
        if (i >= labels_.size()) {
            break;
        }
        Image& line = labelImages_[static_cast<std::size_t>(column)];
        line.width = cellWidth_;
        line.height = labelHeight(labelScale_);
        // All zero means fully transparent, the state next() skips over. The strip is as wide as
        // the cell, so drawLabel clips longer text there.
        line.pixels.assign(static_cast<std::size_t>(line.width) * line.height * 4, 0);
        drawLabel(line, 0, 0, labels_[i], labelScale_);
    }
}

// SheetRows takes its cells by value, so the caller's pictures are copied and remain untouched
// when rows are let go.
Image contactSheet(const std::vector<Image>& cells, int columns,
                   const std::vector<std::string>& labels) {
    SheetRows rows(cells, columns, labels);
    Image sheet;
    if (rows.width() <= 0) {
        return sheet;
    }
    sheet.width = rows.width();
    sheet.height = rows.height();
    sheet.pixels.reserve(static_cast<std::size_t>(sheet.width) * sheet.height * 4);
    for (int y = 0; y < sheet.height; ++y) {
        const std::vector<std::uint8_t>& row = rows.next();
        sheet.pixels.insert(sheet.pixels.end(), row.begin(), row.end());
    }
    return sheet;
}

// Shrinks the frames before laying them out, so the sheet's copies are of thumbnails and not of
// full frames. A column count of zero or less gives an empty image by way of SheetRows.
Image contactSheet(const std::vector<Image>& frames, int columns, int scale) {
    if (frames.empty() || scale <= 0) {
        return Image{};
    }
    std::vector<Image> cells;
    cells.reserve(frames.size());
    for (const Image& frame : frames) {
        cells.push_back(thumbnail(frame, scale));
    }
    return contactSheet(cells, columns);
}

// The scale must not be zero. Division rounds down: 400 x 225 at scale 3 becomes 133 x 75, and a
// side shorter than the scale becomes 1.
Image thumbnail(const Image& frame, int scale) {
    return shrink(frame, std::max(1, frame.width / scale), std::max(1, frame.height / scale));
}

// Compares all four channels, alpha included. `largest` in the result covers only pixels over the
// tolerance, so it stays 0 when each difference is within it.
PixelDifference differenceOf(const Image& actual, const Image& expected, int tolerance) {
    PixelDifference difference;
    Image& picture = difference.picture;
    picture.width = std::max(actual.width, expected.width);
    picture.height = std::max(actual.height, expected.height);
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height * 4, 0);
    const auto inside = [](const Image& image, int x, int y) {
        return x < image.width && y < image.height;
    };
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            std::uint8_t* out = picture.at(x, y);
            // The value kept by a pixel that only one picture has: it counts as fully different
            // for any tolerance below 255.
            int largest = 255;
            if (inside(actual, x, y) && inside(expected, x, y)) {
                const std::uint8_t* a = actual.at(x, y);
                const std::uint8_t* b = expected.at(x, y);
                largest = 0;
                for (int c = 0; c < 4; ++c) {
                    largest = std::max(largest, std::abs(static_cast<int>(a[c]) - b[c]));
                }
            }
            // Strictly greater: channels 20 and 24 differ by 4, which counts at tolerance 3 but
            // not at 4.
            if (largest > tolerance) {
                ++difference.pixels;
                difference.largest = std::max(difference.largest, largest);
                out[0] = 255;
                out[1] = 0;
                out[2] = 0;
            } else {
                // The actual picture, grey and dim: the red stands out on it.
                const std::uint8_t* a = inside(actual, x, y) ? actual.at(x, y) : nullptr;
                // The weights add up to 10, so dividing by 30 leaves a third of the brightness:
                // white becomes 2550 / 30 = 85.
                const auto grey =
                    static_cast<std::uint8_t>(a != nullptr ? (a[0] * 3 + a[1] * 6 + a[2]) / 30 : 0);
                out[0] = out[1] = out[2] = grey;
            }
            out[3] = 255;
        }
    }
    return difference;
}

} // namespace Tessary::Render
