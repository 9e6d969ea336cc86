#pragma once

#include "session/ProfileText.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace v5::session {

// A settings file on disk with the Windows profile-file behaviour of ProfileText. Each
// call opens the file and lets it go at once. A missing file reads as empty; a file that
// exists but cannot be read, or cannot be written, raises std::system_error. A write goes
// to a temporary file in the same folder that then replaces the file, so a failure leaves
// the old file as it was; copies left by a writer that was killed go at the next write.
// The file is UTF-8: it is ours on Linux and no other program reads it.
class ProfileFile {
public:
    explicit ProfileFile(std::filesystem::path file);

    const std::filesystem::path& path() const { return file_; }

    ProfileText load() const;
    void save(const ProfileText& text) const;
    // Loads, applies the change and saves once: a group of keys is written as key by key
    // writes would leave it, in one replacement of the file.
    void update(const std::function<void(ProfileText&)>& change) const;

    std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    int readInt(std::string_view section, std::string_view key, int defaultValue) const;
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value) const;
    void writeInt(std::string_view section, std::string_view key, int value) const;

private:
    std::filesystem::path file_;
};

}  // namespace v5::session
