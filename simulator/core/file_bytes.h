// A file's bytes held in memory (read or mapped), its fields read at
// offsets checked against its size: the headers of files not to be trusted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace Tessary::Host {

// Little-endian fields of a file held in memory; a read outside it fails.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

    template <typename T> std::optional<T> at(std::uint64_t offset) const {
        static_assert(std::is_trivially_copyable_v<T>);
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
            return std::nullopt;
        }
        T value{};
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }
    // The NUL-ended text at `offset`; none when it runs off the end.
    std::optional<std::string_view> text(std::uint64_t offset, std::uint64_t end) const {
        end = std::min<std::uint64_t>(end, bytes_.size());
        if (offset >= end) {
            return std::nullopt;
        }
        const std::string_view rest = bytes_.substr(offset, end - offset);
        const std::size_t nul = rest.find('\0');
        if (nul == std::string_view::npos) {
            return std::nullopt;
        }
        return rest.substr(0, nul);
    }
    std::uint64_t size() const { return bytes_.size(); }

private:
    std::string_view bytes_;
};

} // namespace Tessary::Host
