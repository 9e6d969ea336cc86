#pragma once
// The build's version as the windows show it; CMake passes the project version.

#include <string>

namespace v5::gui {

// The program's name, on the boxes that have no caption of their own.
inline constexpr const char* kNombrePrograma = "Vendalta5 Server";

// The title both windows show: the program's name and the build's version.
inline std::string tituloVersion() {
    return std::string("Vendalta5 Server   v.") + V5_VERSION;
}

}  // namespace v5::gui
