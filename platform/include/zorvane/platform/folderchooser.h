#pragma once
#include <QString>
#include <optional>

namespace zv {

// The shell folder browser: directories only. std::nullopt when cancelled.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual std::optional<QString> browseForFolder(const QString& prompt) = 0;
};

} // namespace zv
