#pragma once
#include "zorvane/platform/folderchooser.h"
#include <QStringList>

namespace zv::test {

// Answers the folder browser with a scripted folder; std::nullopt (cancel) when
// none is left. Records the prompts.
class ScriptedFolderChooser : public FolderChooser {
public:
    std::optional<QString> browseForFolder(const QString& prompt) override
    {
        prompts.append(prompt);
        if (m_next.isEmpty())
            return std::nullopt;
        return m_next.takeFirst();
    }
    void chooseNext(const QString& folder) { m_next.append(folder); }

    QStringList prompts;

private:
    QStringList m_next;
};

} // namespace zv::test
