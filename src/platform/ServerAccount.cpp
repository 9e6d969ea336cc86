#include "platform/ServerAccount.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace v5::platform {

namespace fs = std::filesystem;

std::optional<ServerAccount> serverAccount() {
    const passwd* pw = ::getpwnam(kServerAccountName);
    if (!pw) return std::nullopt;
    ServerAccount a{pw->pw_uid, pw->pw_gid, {}};
    int count = 32;
    for (;;) {
        a.groups.resize(static_cast<std::size_t>(count));
        int n = count;
        if (::getgrouplist(kServerAccountName, a.gid, a.groups.data(), &n) >= 0) {
            a.groups.resize(static_cast<std::size_t>(n));
            break;
        }
        count = n > count ? n : count * 2;
    }
    return a;
}

std::optional<fs::path> firstFolderClosedTo(const ServerAccount& account, const fs::path& folder) {
    std::error_code ec;
    // The server resolves links as we do: check the folders it really passes through.
    fs::path real = fs::weakly_canonical(folder, ec);
    if (ec) real = folder;
    fs::path step;
    for (const auto& part : real) {
        step /= part;
        struct stat st {};
        if (::stat(step.c_str(), &st) != 0) return step;
        if (account.uid == 0) continue;
        mode_t bit = S_IXOTH;
        if (st.st_uid == account.uid)
            bit = S_IXUSR;
        else if (std::find(account.groups.begin(), account.groups.end(), st.st_gid) != account.groups.end())
            bit = S_IXGRP;
        if (!(st.st_mode & bit)) return step;
    }
    return std::nullopt;
}

bool shareWithServerGroup(int fd, mode_t mode) {
    if (auto account = serverAccount()) {
        // Only root or a member of the group may do this; the mode is set either way.
        [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), account->gid);
    }
    return ::fchmod(fd, mode) == 0;
}

}  // namespace v5::platform
