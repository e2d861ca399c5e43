// Contact sheets written as they are made.
#include "sheet.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "tessary_sim/files.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Render {

namespace {

// Builds a PNG in a string and saves it in one go at the end. writeContactSheet lays down the
// signature and header, then pulls rows from a SheetRows and feeds them one by one to a
// PixelStream, which compresses them and appends the result to that same string. The order of
// calls is the order of the chunks, so the header must be in place before the first row and the
// closing chunk must follow the last.
void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// One PNG chunk: its length, type, data and the CRC of type and data.
void appendChunk(std::string& out, const char (&type)[5], const std::string& data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The array has five chars because of the literal's closing zero; the four letters alone go
    // into the chunk and its CRC.
    out.append(type, 4);
    out.append(data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// A zlib stream whose output goes into IDAT chunks as it fills them.
class PixelStream {
public:
    explicit PixelStream(std::string& png) : png_(png) { ok_ = deflateInit(&stream_, 6) == Z_OK; }
    ~PixelStream() { deflateEnd(&stream_); }
    PixelStream(const PixelStream&) = delete;
    PixelStream& operator=(const PixelStream&) = delete;

    // Feeds one run of bytes to the compressor and drains what comes out. Returning true means all
    // the input was taken in, so the caller may reuse its buffer. Pass last exactly once, with the
    // final bytes: it ends the stream.
    bool add(const std::uint8_t* bytes, std::size_t size, bool last) {
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = static_cast<uInt>(size);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        // A full output buffer may mean more is waiting, so the loop goes round again. With last
        // set it also runs until zlib reports the end of the stream, or the picture would be cut
        // short.
        do {
            stream_.next_out = buffer_.data();
            stream_.avail_out = static_cast<uInt>(buffer_.size());
            result = deflate(&stream_, flush);
            if (result == Z_STREAM_ERROR) {
                return false;
            }
            const std::size_t made = buffer_.size() - stream_.avail_out;
            // Small rows often yield no output yet, since zlib holds them back; skipping those
            // avoids empty chunks.
            if (made > 0) {
                appendChunk(png_, "IDAT",
                            std::string(reinterpret_cast<const char*>(buffer_.data()), made));
            }
        } while (stream_.avail_out == 0 || (last && result != Z_STREAM_END));
        return true;
    }
    bool ok() const noexcept { return ok_; }

private:
    std::string& png_;
    z_stream stream_{};
    std::array<Bytef, 1 << 16> buffer_{};
    bool ok_ = false;
};

} // namespace

Status writeContactSheet(const std::filesystem::path& file, std::vector<Image> cells, int columns,
                         std::vector<std::string> labels) {
    SheetRows rows(std::move(cells), columns, std::move(labels));
    // Checked before the sizes are cast to unsigned and used to size the row buffer.
    if (rows.width() <= 0 || rows.height() <= 0) {
        return Host::fail("no picture to write");
    }
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    appendBigEndian(header, static_cast<std::uint32_t>(rows.width()));
    appendBigEndian(header, static_cast<std::uint32_t>(rows.height()));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    appendChunk(png, "IHDR", header);
    // Holds a reference to png and appends to it, so png is declared first and outlives it.
    PixelStream pixels(png);
    if (!pixels.ok()) {
        return Host::fail(fmt::format("cannot encode {}", Host::utf8(file)));
    }
    // Each row: no filter, then its pixels as RGB (the sheet is opaque).
    std::vector<std::uint8_t> line(1 + static_cast<std::size_t>(rows.width()) * 3);
    for (int y = 0; y < rows.height(); ++y) {
        const std::vector<std::uint8_t>& row = rows.next();
        line[0] = 0;
        for (int x = 0; x < rows.width(); ++x) {
            // Drops the fourth byte of each pixel: for x = 2, bytes 8 to 10 of the row go to bytes
            // 7 to 9 of the line, after the filter byte.
            std::copy(row.data() + x * 4, row.data() + x * 4 + 3, line.data() + 1 + x * 3);
        }
        if (!pixels.add(line.data(), line.size(), y + 1 == rows.height())) {
            return Host::fail(fmt::format("cannot encode {}", Host::utf8(file)));
        }
    }
    appendChunk(png, "IEND", {});
    // The disk is touched here for the first time, so an encoding failure above leaves an existing
    // file as it was.
    return Host::writeFileAtomically(file, png);
}

} // namespace Tessary::Render
