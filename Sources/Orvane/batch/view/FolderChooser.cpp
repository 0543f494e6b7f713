#include "FolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <QCoro/QCoroSignal>

#include <memory>

QCoro::Task<std::optional<QUrl>> FolderChooser::choose(QUrl start)
{
    // The dialog has no parent, so nothing else can destroy it while this task waits for it.
    const auto dialog = std::make_unique<QFileDialog>();
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    dialog->setWindowModality(Qt::NonModal);
    // A destination that does not exist yet opens at its nearest existing folder.
    QString folder = start.toLocalFile();
    while (!folder.isEmpty() && !QFileInfo(folder).isDir() && QFileInfo(folder).path() != folder)
        folder = QFileInfo(folder).path();
    dialog->setDirectory(folder.isEmpty() ? QDir::homePath() : folder);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();

    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    const QList<QUrl> chosen = dialog->selectedUrls();
    if (chosen.isEmpty() || !chosen.first().isLocalFile())
        co_return std::nullopt;
    co_return chosen.first();
}
