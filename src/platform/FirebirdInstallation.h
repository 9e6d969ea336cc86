#pragma once
// What this program reads of the local Firebird installation.

#include <string>

namespace v5::platform {

// The SYSDBA password that Debian's Firebird package generated and keeps in
// /etc/firebird/3.0/SYSDBA.password (readable by root only); empty when it cannot be read.
// Only tools and tests use it: the program takes its passwords from the operator.
std::string debianSysdbaPassword();

}  // namespace v5::platform
