#pragma once
// The program folder: where the settings file, the activity log and the manual live.

#include <filesystem>

namespace v5::platform {

// The folder that holds the settings file, the activity log and the manual: the
// executable's own folder unless overridden (--home DIR, tests).
std::filesystem::path programFolder();

// Makes every later programFolder() return this folder (made absolute).
void setProgramFolder(const std::filesystem::path& folder);

// Drops an override; programFolder() is the executable's folder again.
void resetProgramFolder();

// The running executable, as the kernel reports it.
std::filesystem::path executablePath();

}  // namespace v5::platform
