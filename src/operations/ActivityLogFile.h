#pragma once

#include "ports/ActivityLog.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace v5::operations {

struct LogEntry {
    std::string time;
    std::string title;
    std::string description;

    bool operator==(const LogEntry&) const = default;
};

// The activity log of this run, in a text file: one line per entry, "[" time "]" title ">"
// description CR LF, with every ">" of the title doubled so that the first single ">"
// separates title and description. UTF-8. Memory keeps only the latest entries (a service
// runs for months); the file keeps them all.
// A failed write never throws (the log must not break the operation that reports); the
// error is kept, a line written in part is taken back, and what did not reach the file goes
// with the next entry. The file is created 0660 and never written through a link: a fresh
// start replaces a link at its name, appending to one fails.
class ActivityLogFile : public ports::ActivityLog {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Fresh: a run of the desktop program or the service, whose log starts empty. Append:
    // a one-shot command, which adds to the file and leaves it untouched until it logs.
    enum class Start { Fresh, Append };

    explicit ActivityLogFile(std::filesystem::path file, Clock clock = {}, Start start = Start::Fresh);

    void add(const std::string& title, const std::string& description) override;

    // Empties the log and rewrites the file empty.
    void clear();

    static constexpr std::size_t keptEntries = 1000;       // the tail kept in memory
    static constexpr std::size_t backlogLimit = 4u << 20;  // bytes waiting for the file, at most

    // The latest entries (at most keptEntries), oldest first.
    std::vector<LogEntry> entries() const;
    const std::filesystem::path& path() const { return file_; }

    // Why the file is not up to date, or empty when it is.
    std::string lastWriteError() const;

    // Called after each entry is added (a live viewer, a console echo).
    void setOnAdd(std::function<void(const LogEntry&)> onAdd);

    // One line of the file, CR LF included. Line breaks inside the texts become blanks,
    // so an entry is always one line.
    static std::string formatLine(const LogEntry& entry);

private:
    void noteWrite(bool ok);

    std::filesystem::path file_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::deque<LogEntry> entries_;
    std::string backlog_;   // lines that have not reached the file yet
    std::size_t lost_ = 0;  // lines dropped from a backlog grown past its limit
    std::string lastError_;
    std::function<void(const LogEntry&)> onAdd_;
};

}  // namespace v5::operations
