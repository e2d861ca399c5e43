// Files written as they go: the buffering both platforms share. Creating,
// writing out and closing the file are each platform's own.
#include "tessary_sim/platform.h"

namespace Tessary::Host::Platform {

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(other.handle_), name_(std::move(other.name_)), buffer_(std::move(other.buffer_)),
      status_(std::move(other.status_)) {
    other.handle_ = -1;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        name_ = std::move(other.name_);
        buffer_ = std::move(other.buffer_);
        status_ = std::move(other.status_);
        other.handle_ = -1;
    }
    return *this;
}

OutputFile::~OutputFile() {
    close();
}

void OutputFile::close() noexcept {
    if (handle_ == -1) {
        return;
    }
    ignoreFailure(flush(), "a file closed without a flush first has no one to tell");
    closeHandle(handle_);
    handle_ = -1;
}

Status OutputFile::write(std::string_view bytes) {
    if (!status_) {
        return status_;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= kBlock) {
        return flush();
    }
    return {};
}

Status OutputFile::flush() {
    if (!status_ || buffer_.empty()) {
        return status_;
    }
    status_ = writeOut(buffer_);
    buffer_.clear();
    return status_;
}

void OutputFile::writeNow(std::string_view bytes) noexcept {
    if (handle_ == -1 || !status_) {
        return;
    }
    if (!buffer_.empty() && writeRaw(handle_, buffer_)) {
        buffer_.resize(0); // keeps its storage: nothing is freed
    }
    if (!buffer_.empty() || !writeRaw(handle_, bytes)) {
        return; // lost: the run ends all the same
    }
}

} // namespace Tessary::Host::Platform
