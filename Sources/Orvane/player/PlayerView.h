#pragma once

#include <QWidget>

class PlayerInbox;
class QLabel;

// The player window's content. This build holds only a notice that the clip player is not built yet;
// it already takes the clips handed over through the inbox and names the latest one. Main thread.
class PlayerView : public QWidget
{
    Q_OBJECT

public:
    explicit PlayerView(PlayerInbox &inbox, QWidget *parent = nullptr);

private:
    QLabel *m_notice;
};
