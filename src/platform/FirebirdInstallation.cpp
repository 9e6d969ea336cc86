/*
 * Reads the file line by line and returns the first ISC_PASSWORD value with its quotes removed; a
 * missing file or no match gives "".
 */
#include "platform/FirebirdInstallation.h"

#include <fstream>
#include <regex>

namespace v5::platform {

std::string debianSysdbaPassword() {
    std::ifstream in("/etc/firebird/3.0/SYSDBA.password");
    std::string line;
    const std::regex re(R"re(^\s*ISC_PASSWORD\s*=\s*"?([^"]*)"?\s*$)re");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, re)) return m[1];
    return {};
}

}  // namespace v5::platform
