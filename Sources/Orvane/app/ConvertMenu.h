#pragma once

#include "BatchCommands.h"

#include <QMenu>

#include <optional>

class CommandRegistry;

// Convert: the run commands over the active window's BatchCommands and, while one is published, its
// options group (format, standard, field order and the flags), shaped by the chosen format's rules.
// Checkable entries act through the record current at the last refresh and never set their own check
// mark: the window's next record does.
class ConvertMenu : public QMenu
{
    Q_OBJECT

public:
    ConvertMenu(CommandRegistry &registry, QWidget *parent = nullptr);

    void refresh();

private:
    QAction *addFlag(const QString &title, const QString &key);
    void rebuildFormats(const QList<OutputFormat> &formats);
    void rebuildStandards(const QStringList &standards);
    void afterChoice();

    CommandRegistry &m_registry;
    std::optional<BatchCommands> m_batch;
    QAction *m_convert;
    QAction *m_stop;
    QAction *m_play;
    QMenu *m_formatMenu;
    QMenu *m_standardMenu;
    QMenu *m_fieldOrderMenu;
    QAction *m_optionsSeparator;
    QAction *m_includeAudio;
    QAction *m_ignoreKey;
    QAction *m_autoPlay;
    QAction *m_loopPlay;
    QAction *m_sequentialSeparator;
    QAction *m_sequential;
    QList<OutputFormat> m_shownFormats;
    QStringList m_shownStandards;
};
