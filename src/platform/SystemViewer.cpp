/*
 * Launches viewers without waiting for them. openDocumentAtPage tries each PDF reader that accepts
 * a page, in a fixed order, and falls back to openWithSystemViewer, which hands the file to
 * xdg-open found on PATH.
 */
#include "platform/SystemViewer.h"

#include "platform/ProcessLauncher.h"

#include <vector>

namespace v5::platform {

bool openWithSystemViewer(const std::filesystem::path& file) {
    auto opener = findOnPath("xdg-open");
    return opener && startDetached(*opener, {file.string()});
}

bool openDocumentAtPage(const std::filesystem::path& file, const std::string& page) {
    struct Reader {
        const char* program;
        std::vector<std::string> arguments;
    };
    const Reader readers[] = {
        {"evince", {"--page-label=" + page, file.string()}},
        {"okular", {"--page", page, file.string()}},
        {"zathura", {"--page=" + page, file.string()}},
    };
    // A reader that is found but fails to start does not end the search; the next reader is tried.
    for (const auto& reader : readers)
        if (auto program = findOnPath(reader.program); program && startDetached(*program, reader.arguments))
            return true;
    return openWithSystemViewer(file);
}

}  // namespace v5::platform
