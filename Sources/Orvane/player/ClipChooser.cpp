#include "ClipChooser.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace {

// A file dialog that also takes a selected folder as the answer: in file mode "Open" on a folder would
// only go into it, yet an SWS clip is a folder.
class FileOrFolderDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && QFileInfo(chosen.first()).isDir()
            && QFileInfo(chosen.first()) != QFileInfo(directory().absolutePath())) {
            m_folder = chosen.first();
            done(QDialog::Accepted);
            return;
        }
        QFileDialog::accept();
    }

    std::optional<QString> folder() const { return m_folder; }

private:
    std::optional<QString> m_folder;
};

} // namespace

namespace ClipChooser {

QCoro::Task<std::optional<QUrl>> choose(QWidget *parent)
{
    // A window of its own rather than a sheet, and not modal: the player keeps playing behind it.
    QPointer<FileOrFolderDialog> panel = new FileOrFolderDialog(parent);
    panel->setWindowFlag(Qt::Window);
    panel->setWindowModality(Qt::NonModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    panel->setWindowTitle(
        QStringLiteral("Choose an SWS folder or file, an EIF, a MOV, or the first TGA of a sequence"));
    panel->show();
    const auto answer = co_await qCoro(panel.data(), &QDialog::finished);
    if (!panel || answer != QDialog::Accepted)
        co_return std::nullopt;
    QString path = panel->folder().value_or(QString());
    if (path.isEmpty() && !panel->selectedFiles().isEmpty())
        path = panel->selectedFiles().first();
    if (path.isEmpty())
        co_return std::nullopt;
    co_return QUrl::fromLocalFile(path);
}

} // namespace ClipChooser
