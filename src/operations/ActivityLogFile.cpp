/*
 * Keeps this run's activity log both in memory and in a file, under one mutex. add stamps an entry
 * with the clock and keeps it in a bounded deque. It appends the entry's line to the file together
 * with any earlier lines that failed to reach it, trims that backlog on failure, and records the
 * outcome for lastWriteError. The onAdd callback is copied under the lock and called after the
 * lock is released, so it may call back into the log. clear, also run by the constructor for a
 * Fresh start, empties memory and replaces the file.
 */
#include "operations/ActivityLogFile.h"

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace v5::operations {

namespace {

// A CR LF pair becomes a single blank. Example: "a\r\nb>c" with doubling gives "a b>>c".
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

// Appends the text whole or not at all (a part written is cut off again); false with errno
// set. A link at the name is not followed.
bool appendText(const std::filesystem::path& file, const std::string& text) {
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660));
    if (!fd) return false;
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) return false;
    if (!platform::writeAll(fd.get(), text.data(), text.size())) {
        const int error = errno;
        // Cuts the file back to its size before the write. A failure of this truncation is
        // ignored, and the write's errno is restored for the caller.
        if (::ftruncate(fd.get(), before.st_size) != 0) {}  // nothing more to do: the error stands
        errno = error;
        return false;
    }
    // A failed close also counts as a failed write.
    return ::close(fd.release()) == 0;
}

}  // namespace

ActivityLogFile::ActivityLogFile(std::filesystem::path file, Clock clock, Start start)
    : file_(std::move(file)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    if (start == Start::Fresh) clear();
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

void ActivityLogFile::noteWrite(bool ok) {
    if (ok) {
        lastError_.clear();
        lost_ = 0;
        return;
    }
    lastError_ = "cannot write the activity log " + file_.string() + ": " + std::strerror(errno);
    if (lost_ > 0) lastError_ += " (" + std::to_string(lost_) + " entries lost)";
}

void ActivityLogFile::add(const std::string& title, const std::string& description) {
    LogEntry entry{ports::logTimeText(clock_()), title, description};
    std::function<void(const LogEntry&)> onAdd;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        // Memory holds at most keptEntries entries; the oldest one goes first.
        if (entries_.size() > keptEntries) entries_.pop_front();
        // Earlier lines that failed to reach the file go with this one.
        backlog_ += formatLine(entry);
        const bool ok = appendText(file_, backlog_);
        // errno is saved here because noteWrite reads it to build the error text.
        const int error = errno;
        if (ok) {
            backlog_.clear();
        } else {
            // Whole lines are dropped from the front, oldest first, and each one adds to lost_.
            // Every backlog line ends in CR LF, because formatLine adds it.
            while (backlog_.size() > backlogLimit) {
                backlog_.erase(0, backlog_.find("\r\n") + 2);
                ++lost_;
            }
        }
        errno = error;
        noteWrite(ok);
        onAdd = onAdd_;
    }
    // Called outside the lock, with the entry's own copy.
    if (onAdd) onAdd(entry);
}

void ActivityLogFile::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    backlog_.clear();
    lost_ = 0;
    // A new file, not the old one emptied: a link at the name is replaced, not followed.
    noteWrite(platform::replaceFile(file_, "", 0660, platform::Durability::Unsynced));
}

std::vector<LogEntry> ActivityLogFile::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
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
