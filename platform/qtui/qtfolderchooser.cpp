/*
 * Asks Qt's directory dialog, modal over the active window, for a directory; a cancelled dialog's
 * empty answer becomes std::nullopt.
 */
#include "qtfolderchooser.h"

#include <QApplication>
#include <QFileDialog>

namespace zv {

std::optional<QString> QtFolderChooser::browseForFolder(const QString& prompt)
{
    const QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow(), prompt, QString(),
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace zv
