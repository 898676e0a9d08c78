#pragma once
#include "zorvane/platform/folderchooser.h"

namespace zv {

// The folder browser as Qt's directory chooser: directories only, the prompt
// as the dialog's caption, modal over the active window.
class QtFolderChooser : public FolderChooser {
public:
    // The chosen directory's absolute path; std::nullopt when cancelled.
    std::optional<QString> browseForFolder(const QString& prompt) override;
};

} // namespace zv
