#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>

class QWidget;

// The player's open panel: one file or one folder (an SWS clip can be a folder), anything the engine may
// accept, in a free-standing window that blocks nothing else. Gives the chosen item, or none when the panel
// is cancelled. Double-clicking a folder goes into it; "Open" with a folder selected chooses that folder.
// Main thread.
namespace ClipChooser {

QCoro::Task<std::optional<QUrl>> choose(QWidget *parent);

} // namespace ClipChooser
