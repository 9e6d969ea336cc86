/*
 * Decides the program folder and the manual's folder, then joins every file name onto them in a
 * Paths. pathsOfThisProcess gathers the live inputs: --home, the environment variable, the
 * executable from /proc and the working folder. resolvePaths makes the choice from a PathsSource
 * alone, without asking the system.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <system_error>

namespace v5::platform {

namespace fs = std::filesystem;

namespace {

// Absolute, normalised, and "dir/" the same folder as "dir".
fs::path folderPath(const fs::path& given, const fs::path& workingFolder) {
    fs::path p = (given.is_absolute() ? given : workingFolder / given).lexically_normal();
    // lexically_normal keeps a trailing slash as an empty filename. For example, "data/" under
    // /home/u becomes "/home/u/data/" and is cut here to "/home/u/data".
    if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
    return p;
}

}  // namespace

Paths Paths::inFolder(const fs::path& folder, const fs::path& manualFolder) {
    return {.programFolder = folder,
            .settingsFile = folder / kSettingsFileName,
            .activityLog = folder / kActivityLogFileName,
            .statusFile = folder / kStatusFileName,
            .igesStatusFile = folder / kIgesStatusFileName,
            .creationErrors = folder / kCreationErrorsFileName,
            .manual = manualFolder / kManualFileName,
            .igesProgram = kIgesProgram};
}

Paths resolvePaths(const PathsSource& source) {
    const fs::path exeFolder = source.executable.parent_path();
    // An executable in a folder named bin counts as installed. For example, /usr/bin/vendalta5
    // puts the manual in /usr/share/vendalta5.
    const bool installed = exeFolder.filename() == "bin";
    const fs::path manualFolder = installed ? exeFolder.parent_path() / "share" / "vendalta5" : exeFolder;
    fs::path folder;
    // An empty string counts as unset, so an empty --home falls through to the variable.
    if (!source.home.empty())
        folder = source.home;
    else if (!source.homeVariable.empty())
        folder = source.homeVariable;
    else
        folder = installed ? fs::path(kInstalledProgramFolder) : exeFolder;
    return Paths::inFolder(folderPath(folder, source.workingFolder), manualFolder);
}

// Throws filesystem_error when /proc/self/exe cannot be read, where pathsOfThisProcess falls back
// instead.
fs::path executablePath() {
    return fs::read_symlink("/proc/self/exe");
}

Paths pathsOfThisProcess(const std::string& home) {
    std::error_code ec;
    // Both errors are ignored. A failed read_symlink leaves exe empty, and a failed current_path
    // leaves cwd empty.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const fs::path cwd = fs::current_path(ec);
    if (exe.empty()) exe = cwd / "vendalta5";  // no /proc: the working folder stands in
    const char* variable = std::getenv(kHomeVariable);
    return resolvePaths(
        {.home = home, .homeVariable = variable ? variable : "", .executable = exe, .workingFolder = cwd});
}

}  // namespace v5::platform
