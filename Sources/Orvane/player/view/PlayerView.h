#pragma once

#include <QWidget>

#include <memory>
#include <optional>

class AudioMeter;
class PlayerClip;
class PlayerInbox;
class PlayerViewModel;
class Quadrant;
class TransportBar;

// The player window's content: the Fill, Key, Composite and Audio panes in a 2 × 2 grid above the
// transport bar. It binds the widgets to its PlayerViewModel, which holds the window's clip and every rule:
// files dropped on the window, hand-overs from the batch window through the inbox, "Open…", the window
// title and the Player menu's record. Destroying the view (closing the window) closes the clip and stops
// its engine. Main thread.
class PlayerView : public QWidget
{
    Q_OBJECT

public:
    // A view with a new clip that has its own engine client.
    explicit PlayerView(PlayerInbox &inbox, QWidget *parent = nullptr);
    PlayerView(PlayerInbox &inbox, std::unique_ptr<PlayerClip> clip, QWidget *parent = nullptr);
    ~PlayerView() override;

    PlayerViewModel &model() const { return *m_model; }
    TransportBar *transport() const { return m_transport; }
    Quadrant *pane(int row, int column) const;
    AudioMeter *meter() const { return m_meter; }
    QWidget *dropFrame() const { return m_dropFrame; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void publish();
    void measure();
    static std::optional<double> screenScale();

    std::unique_ptr<PlayerViewModel> m_model;
    QWidget *m_grid;
    Quadrant *m_panes[4];
    AudioMeter *m_meter;
    TransportBar *m_transport;
    QWidget *m_dropFrame;
    int m_measuredWidth = -1;
    // The flags of the record last published, so the menus hear of each change once.
    QByteArray m_published;
};
