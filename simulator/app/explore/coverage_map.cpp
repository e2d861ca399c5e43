// The coverage map, mapped shared.
#include "coverage_map.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

Result<std::unique_ptr<CoverageMap>> CoverageMap::create(const std::filesystem::path& file) {
    std::unique_ptr<CoverageMap> map(new CoverageMap());
    map->file_ = file;
    constexpr std::size_t kSize = sizeof(CoverageLayout);
#if defined(_WIN32)
    HANDLE opened = ::CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return fail(fmt::format("cannot make {}: error {}", utf8(file), ::GetLastError()));
    }
    HANDLE mapping = ::CreateFileMappingW(opened, nullptr, PAGE_READWRITE, 0,
                                          static_cast<DWORD>(kSize), nullptr);
    ::CloseHandle(opened);
    if (mapping == nullptr) {
        return fail(fmt::format("cannot map {}: error {}", utf8(file), ::GetLastError()));
    }
    void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kSize);
    if (view == nullptr) {
        ::CloseHandle(mapping);
        return fail(fmt::format("cannot map {}: error {}", utf8(file), ::GetLastError()));
    }
    map->mapping_ = mapping;
    map->layout_ = static_cast<CoverageLayout*>(view);
#else
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return fail(fmt::format("cannot make {}: {}", utf8(file), std::strerror(errno)));
    }
    // Written out, not a hole: a full disk says so now, not as a run's crash.
    if (::posix_fallocate(fd, 0, static_cast<off_t>(kSize)) != 0 &&
        ::ftruncate(fd, static_cast<off_t>(kSize)) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(fmt::format("cannot make {}: {}", utf8(file), std::strerror(error)));
    }
    void* view = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        return fail(fmt::format("cannot map {}: {}", utf8(file), std::strerror(errno)));
    }
    map->layout_ = static_cast<CoverageLayout*>(view);
#endif
    std::memset(map->layout_, 0, kSize);
    return map;
}

CoverageMap::~CoverageMap() {
#if defined(_WIN32)
    if (layout_ != nullptr) {
        ::UnmapViewOfFile(layout_);
    }
    if (mapping_ != nullptr) {
        ::CloseHandle(mapping_);
    }
#else
    if (layout_ != nullptr) {
        ::munmap(layout_, sizeof(CoverageLayout));
    }
#endif
}

bool CoverageMap::instrumented() const noexcept {
    return std::memcmp(layout_->magic, TESSARY_COVERAGE_MAGIC, 8) == 0 && edges() > 0 &&
           sameLayout();
}

bool CoverageMap::sameLayout() const noexcept {
    return layout_->layout == 0 || layout_->layout == TESSARY_COVERAGE_LAYOUT;
}

std::uint32_t CoverageMap::edges() const noexcept {
    return std::min(layout_->edges, kCoverageEdges);
}

void CoverageMap::clearCounters() noexcept {
    std::memset(layout_->counters, 0, edges());
    std::memset(layout_->pairs, 0, sizeof layout_->pairs);
    std::memset(layout_->texts, 0, sizeof layout_->texts);
    layout_->pair_count = 0;
    layout_->text_count = 0;
}

std::vector<std::pair<std::string, std::string>> CoverageMap::texts() const {
    std::vector<std::pair<std::string, std::string>> kept;
    for (const CoverageText& text : layout_->texts) {
        if (text.size != 0) {
            const std::size_t size = std::min(text.size, kCoverageText);
            kept.emplace_back(std::string(text.first, size), std::string(text.second, size));
        }
    }
    return kept;
}

std::vector<CoveragePair> CoverageMap::pairs() const {
    std::vector<CoveragePair> kept;
    for (const CoveragePair& pair : layout_->pairs) {
        if (pair.size != 0) {
            kept.push_back(pair);
        }
    }
    return kept;
}

} // namespace Tessary::Host
