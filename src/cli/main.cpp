// vendalta5-cli: the server's core from the command line, for scripts and machines
// without a desktop. Exit status: 0 success, 1 the operation failed, 2 wrong usage.

#include <iostream>

#include "cli/Command.h"
#include "platform/Utf8FileNames.h"

int main(int argc, char** argv) {
    // Database paths with "ñ" reach the Firebird client through the locale's character set.
    v5::platform::useUtf8FileNames();
    return v5::cli::run(argc, argv, std::cout, std::cerr);
}
