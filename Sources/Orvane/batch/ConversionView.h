#pragma once

#include <QWidget>

class PlayerInbox;
class Support;
class Updater;

// The batch conversion window's content. This build holds only a notice that the batch list is not built
// yet; the window around it, its menus and the app-wide objects it is given are in place. Main thread.
class ConversionView : public QWidget
{
    Q_OBJECT

public:
    ConversionView(PlayerInbox &inbox, Updater *updater, Support *support, QWidget *parent = nullptr);

private:
    PlayerInbox &m_inbox;
    Updater *m_updater;
    Support *m_support;
};
