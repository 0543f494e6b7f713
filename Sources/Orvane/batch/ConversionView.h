#pragma once

#include <QWidget>

class PlayerInbox;
class ShellActions;
class Support;
class Updater;

// The batch conversion window's content. It opens the player window through `shell.openWindow`. This build
// holds the update banner and the help presentations (the support sheet, the manual update check's report,
// the automatic update check) and, in place of the batch list, a notice that the list is not built yet. Main
// thread.
class ConversionView : public QWidget
{
    Q_OBJECT

public:
    ConversionView(PlayerInbox &inbox,
                   Updater &updater,
                   Support &support,
                   ShellActions &shell,
                   QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void presentSupport();
    void presentReport();

    PlayerInbox &m_inbox;
    Updater &m_updater;
    Support &m_support;
    ShellActions &m_shell;
};
