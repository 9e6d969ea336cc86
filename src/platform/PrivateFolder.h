#pragma once
// A folder that only this program's user can enter, for files nobody else may see or
// swap while we use them (the isql script, a database being built). It is made new, mode
// 0700, in the system's temporary folder, named "vendalta5-" + purpose + "-" and six random
// characters, and removed with everything in it when the object goes. A run that is killed
// leaves its folder behind: removeStalePrivateFolders() at the next run removes every one
// whose run is over (a live run keeps a lock on its folder).

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace v5::platform {

class PrivateFolder {
public:
    // Throws std::system_error when the folder cannot be made.
    explicit PrivateFolder(std::string_view purpose);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes a new file (never an existing one, nor through a link), mode 0600, and returns
    // its path. Throws std::system_error.
    std::filesystem::path writeFile(const std::string& name, std::string_view text) const;

    // Removes the folder and its files now; the object is spent.
    void remove();

private:
    std::filesystem::path path_;
    UniqueFd lock_;
};

// The temporary folder that private folders go in ($TMPDIR, else /tmp).
std::filesystem::path privateFoldersParent();

// Removes this user's private folders of that purpose whose runs are over; returns how many.
int removeStalePrivateFolders(std::string_view purpose);

}  // namespace v5::platform
