#pragma once

#include "ports/MessageDialogs.h"

#include <filesystem>
#include <string>

namespace v5::operations {

inline constexpr const char* manualFileName = "Vendalta5_Manual.pdf";

// Opens the manual in the program folder at the page, or tells the operator that no
// reader could be started. True when a reader was started.
bool AbrirManual(const std::string& page, ports::MessageDialogs& dialogs);

}  // namespace v5::operations
