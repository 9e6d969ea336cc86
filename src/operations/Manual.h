#pragma once

#include "ports/MessageDialogs.h"

#include <filesystem>
#include <string>

namespace v5::operations {

// Opens the manual at the page, or tells the operator that it is missing or that no reader
// could be started. True when a reader was started.
bool AbrirManual(const std::filesystem::path& manual, const std::string& page, ports::MessageDialogs& dialogs);

}  // namespace v5::operations
