#pragma once
// The account that the local Firebird server runs as. The exchange databases are created
// and used by that server process, so the folders that hold them must be reachable by it,
// and the files it shares with this program belong to its group.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace v5::platform {

inline constexpr const char* kServerAccountName = "firebird";

struct ServerAccount {
    uid_t uid = 0;              // the account's user id
    gid_t gid = 0;              // its primary group, which the shared files get
    std::vector<gid_t> groups;  // every group it belongs to, the primary one included
};

// The `firebird` account of this machine, or nothing when there is none.
std::optional<ServerAccount> serverAccount();

// The first folder on the way to `folder` (itself included) that the account cannot pass
// through, going by the owner, group and mode bits; nothing when it reaches the folder.
std::optional<std::filesystem::path> firstFolderClosedTo(const ServerAccount& account,
                                                         const std::filesystem::path& folder);

// Gives the open file or folder to the server's group, when there is one and we may, and
// sets its mode. False with errno set when the mode cannot be set.
bool shareWithServerGroup(int fd, mode_t mode);

}  // namespace v5::platform
