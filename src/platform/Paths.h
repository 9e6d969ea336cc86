#pragma once
// Where this installation keeps its files: the program folder (settings, activity log,
// status), the manual, the iGes program. Built once in each main from --home, the
// environment and where the executable sits, then passed down.

#include <filesystem>
#include <string>

namespace v5::platform {

inline constexpr const char* kSettingsFileName = "conf_Tablet.ini";
inline constexpr const char* kActivityLogFileName = "Vendalta5_Servidor_LOG.txt";
inline constexpr const char* kStatusFileName = "Vendalta5_Estado.txt";
inline constexpr const char* kIgesStatusFileName = "Vendalta5_Estado_iGes.txt";
inline constexpr const char* kCreationErrorsFileName = "Creacion B.D. Firebird.log";
inline constexpr const char* kManualFileName = "Vendalta5_Manual.pdf";
inline constexpr const char* kIgesProgram = "/opt/iGesPC/iGesPC";
// The shared program folder of an installed system: the service and every operator of the
// vendalta5 group.
inline constexpr const char* kInstalledProgramFolder = "/var/lib/vendalta5";
// Names another program folder for both programs (several installations, trials).
inline constexpr const char* kHomeVariable = "VENDALTA5_HOME";

struct Paths {
    std::filesystem::path programFolder;   // settings, activity log, status file, locks
    std::filesystem::path settingsFile;    // conf_Tablet.ini
    std::filesystem::path activityLog;     // the activity log
    std::filesystem::path statusFile;      // the request service's figures per agent
    std::filesystem::path igesStatusFile;  // the iGes cycle's figures
    std::filesystem::path creationErrors;  // the databases that could not be made, listed
    std::filesystem::path manual;          // the operator manual (PDF)
    std::filesystem::path igesProgram;     // the iGes PC program, unless the settings name another

    // Every file of the program folder `folder`, the manual in `manualFolder`.
    static Paths inFolder(const std::filesystem::path& folder, const std::filesystem::path& manualFolder);
    static Paths inFolder(const std::filesystem::path& folder) { return inFolder(folder, folder); }

    bool operator==(const Paths&) const = default;
};

// What the paths are decided from.
struct PathsSource {
    std::string home;                     // --home, or ""
    std::string homeVariable;             // $VENDALTA5_HOME, or ""
    std::filesystem::path executable;     // the running program
    std::filesystem::path workingFolder;  // against which a relative folder is taken
};

// --home, else $VENDALTA5_HOME, else the shared folder when the program is installed (it
// sits in a bin folder), else the executable's own folder (a build tree). The manual sits
// beside the programs: share/vendalta5 of an installation, the executable's folder of a
// build tree.
Paths resolvePaths(const PathsSource& source);

// The paths of this process, from its --home (or "").
Paths pathsOfThisProcess(const std::string& home);

// The running executable, as the kernel reports it.
std::filesystem::path executablePath();

}  // namespace v5::platform
