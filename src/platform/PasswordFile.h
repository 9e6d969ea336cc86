#pragma once
// Passwords given to the command line in a file, so that they never show in the process
// list or the shell's history.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace v5::platform {

class PasswordFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The first line of the file, without its line end. A pipe will do (--password-file
// <(...)). Throws PasswordFileError saying whether the file is missing, is a folder, cannot
// be read or holds no password.
std::string readPasswordFile(const std::filesystem::path& file);

}  // namespace v5::platform
