#pragma once
// Runs vendalta5-cli in this process on a program folder of the test's own, as a shell
// would: the words given after "--home FOLDER", the output and errors kept for the checks.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Command.h"

namespace v5::test {

inline int runCli(const std::filesystem::path& home, std::vector<std::string> args, std::ostringstream& out,
                  std::ostringstream& err) {
    args.insert(args.begin(), {"vendalta5-cli", "--home", home.string()});
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    out.str("");
    err.str("");
    return cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
}

}  // namespace v5::test
