#pragma once
// Opening a file, or a PDF at a page, with the desktop's viewers.

#include <filesystem>
#include <string>

namespace v5::platform {

// Opens the file with the desktop's associated program (xdg-open found on PATH), without
// waiting. False when there is no xdg-open or it cannot be started; never throws.
bool openWithSystemViewer(const std::filesystem::path& file);

// Opens a PDF at a page with the first reader on PATH that takes a page (evince, okular,
// zathura); with none of them, the associated viewer at its first page.
bool openDocumentAtPage(const std::filesystem::path& file, const std::string& page);

}  // namespace v5::platform
