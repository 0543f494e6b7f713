/*
 * Tests FolderChooser::choose. It opens a dialog for picking a folder and yields the chosen URL,
 * or nothing when the dialog is cancelled. The test finds the dialog among the top-level widgets
 * and checks its setup. It then answers the dialog by hand and waits on the QCoro task for the
 * result.
 */
#include "Orvane/batch/view/FolderChooser.h"
#include "TestWait.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QFileDialog *openChooser()
{
    // Keeps checking the top-level widgets until a visible file dialog appears. After hangMs it
    // returns null.
    QFileDialog *found = nullptr;
    QTest::qWaitFor(
        [&found] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        },
        TestWait::hangMs);
    return found;
}

} // namespace

TEST(FolderChooser, AFreeStandingFolderDialogConfirmedWithChoose)
{
    QTemporaryDir root;
    // This folder is never created, so the dialog is expected to open at root, its nearest
    // existing parent.
    const QString start = root.filePath(QStringLiteral("Orvane Out"));
    const QString chosen = root.filePath(QStringLiteral("picked"));
    ASSERT_TRUE(QDir().mkpath(chosen));

    auto choosing = FolderChooser::choose(QUrl::fromLocalFile(start));
    QFileDialog *dialog = openChooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Choose"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(root.path()).canonicalPath())
        << "a destination not made yet opens at its nearest folder";
    dialog->selectUrl(QUrl::fromLocalFile(chosen));
    // accept() is called through QDialog, where it is public. The call still dispatches to the
    // file dialog's override.
    static_cast<QDialog *>(dialog)->accept();
    // waitFor runs the event loop until the task ends, then returns its result.
    const auto result = QCoro::waitFor(std::move(choosing));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(QDir(result->toLocalFile()).canonicalPath(), QDir(chosen).canonicalPath());

    auto cancelled = FolderChooser::choose(QUrl::fromLocalFile(chosen));
    dialog = openChooser();
    ASSERT_NE(dialog, nullptr);
    // Rejecting the dialog must give an empty result.
    dialog->reject();
    EXPECT_FALSE(QCoro::waitFor(std::move(cancelled)).has_value());
}
