#pragma once

#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

// The destination's folder chooser: a free-standing folder dialog (neither a sheet nor modal) that opens
// at the current destination, lets the user make new folders, and confirms with "Choose". Fits
// ConversionServices::setFolderChooser. Main thread.
class FolderChooser
{
public:
    FolderChooser() = delete;

    // Suspends until the dialog closes: the chosen folder, or none when the user cancelled.
    static QCoro::Task<std::optional<QUrl>> choose(QUrl start);
};
