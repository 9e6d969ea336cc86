#include "operations/ActivityLogFile.h"

#include "platform/Files.h"
#include "platform/ProgramFolder.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace v5::operations {

namespace {

void appendFlattened(std::string& out, const std::string& text, bool doubleGreaterThan) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += c;
            if (c == '>' && doubleGreaterThan) out += '>';
        }
    }
}

// False with errno set when the text could not be written whole.
bool writeText(const std::filesystem::path& file, int flags, const std::string& text) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) return false;
    if (!platform::writeAll(fd, text.data(), text.size())) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    return ::close(fd) == 0;
}

}  // namespace

ActivityLogFile::ActivityLogFile(std::filesystem::path file, Clock clock, Start start)
    : file_(std::move(file)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })), start_(start) {
    if (start_ == Start::Fresh) clear();
}

std::filesystem::path ActivityLogFile::defaultPath() {
    return platform::programFolder() / fileName;
}

std::string ActivityLogFile::formatLine(const LogEntry& entry) {
    std::string line = "[";
    appendFlattened(line, entry.time, false);
    line += ']';
    appendFlattened(line, entry.title, true);
    line += '>';
    appendFlattened(line, entry.description, false);
    line += "\r\n";
    return line;
}

bool ActivityLogFile::rewriteLocked() {
    std::string text;
    for (const auto& e : entries_) text += formatLine(e);
    return writeText(file_, O_TRUNC, text);
}

bool ActivityLogFile::appendLocked(const std::string& line) {
    return writeText(file_, O_APPEND, line);
}

void ActivityLogFile::add(const std::string& title, const std::string& description) {
    LogEntry entry{ports::logTimeText(clock_()), title, description};
    std::function<void(const LogEntry&)> onAdd;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        bool ok;
        if (start_ == Start::Append) {
            // Earlier runs' lines stay: what failed to reach the file goes with the next line.
            backlog_ += formatLine(entry);
            ok = appendLocked(backlog_);
            if (ok) backlog_.clear();
        } else {
            // Appending gives the same file as rewriting it whole, without the cost growing
            // with the log; after a failed write the whole file is written again.
            ok = fileInStep_ ? appendLocked(formatLine(entry)) : rewriteLocked();
            fileInStep_ = ok;
        }
        lastError_ = ok ? "" : "cannot write the activity log " + file_.string() + ": " + std::strerror(errno);
        onAdd = onAdd_;
    }
    if (onAdd) onAdd(entry);
}

void ActivityLogFile::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    fileInStep_ = rewriteLocked();
    lastError_ = fileInStep_ ? "" : "cannot write the activity log " + file_.string() + ": " + std::strerror(errno);
}

std::vector<LogEntry> ActivityLogFile::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::string ActivityLogFile::lastWriteError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void ActivityLogFile::setOnAdd(std::function<void(const LogEntry&)> onAdd) {
    std::lock_guard lock(mutex_);
    onAdd_ = std::move(onAdd);
}

}  // namespace v5::operations
