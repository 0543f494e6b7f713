#pragma once

#include "Orvane/app/PlayerCommands.h"
#include "TransportState.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class PlayerClip;
class PlayerInbox;

// The player window's state and rules without its widgets: the window's clip, the scrub position, the note
// left by a drop of several files, what each pane and the transport bar show, the command record for the
// Player menu, the render size taken from the window's width, and where clips come from (drops, the batch
// window's hand-over, the open panel). Every open goes through the clip, whose newest open wins. When the
// model goes, the clip is closed and its engine stopped; the clip lives until that has finished. Main
// thread.
class PlayerViewModel : public QObject
{
    Q_OBJECT

public:
    // Asks the user for one clip; none when cancelled.
    using Chooser = std::function<QCoro::Task<std::optional<QUrl>>()>;

    explicit PlayerViewModel(PlayerInbox &inbox, std::unique_ptr<PlayerClip> clip, QObject *parent = nullptr);
    ~PlayerViewModel() override;

    PlayerClip &clip() const { return *m_clip; }

    // The scrub slider's position in frames. Set while the slider is shown (not during the cache fill) to
    // another frame than the one on screen, it pauses and shows that frame.
    double scrub() const { return m_scrub; }
    void setScrub(double frame);
    std::optional<QString> dropNote() const { return m_dropNote; }
    // An acceptable drag is over the window.
    bool dropping() const { return m_dropping; }
    void setDropping(bool dropping);

    // The window's title: the clip's name, "Player" while none is open.
    QString title() const;
    // The texts shown over the panes, none when the pane shows its content.
    std::optional<QString> fillAbsent() const;
    std::optional<QString> keyAbsent() const;
    std::optional<QString> audioAbsent() const;
    // The Audio pane shows the meter only while there are levels.
    bool showsMeter() const;
    TransportState transport() const;
    // A fresh record for the Player menu, with the clip's flags as they are now.
    PlayerCommands commands();

    // The render size of the frames for a pane grid `width` points wide on a screen of `scale` (2 when
    // there is no screen): half the width in pixels, at least 160, and checkerboard squares of 12 points.
    struct PanelGeometry
    {
        qint64 panelWidth = 0;
        double checkPixels = 0;
    };
    static PanelGeometry geometry(double width, std::optional<double> scale);
    // The grid was laid out at a new width: the clip renders later fills at the matching size.
    void gridResized(double width, std::optional<double> scale);

    // Opens the first URL of a drop as it came, whatever it names (a URL the clip cannot open fails there,
    // with its reason in the status line), and notes how many were dropped when there were several; false
    // (nothing changes) when the drop holds no URL.
    bool drop(const QList<QUrl> &urls);

    // The window came on screen: takes a waiting hand-over, then follows the inbox for as long as the model
    // lives.
    void appear();

    // Transport and menu actions.
    void play();
    void pause();
    void togglePlay();
    void recue();
    void step(int frames);
    void chooseRate(double rate);
    void setMuted(bool muted);
    void setLoop(bool loop);
    // "Open…": asks the chooser and opens what it gives.
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    QCoro::Task<> pick();

signals:
    // Anything the window shows may have changed.
    void changed();

private:
    void watchClip();
    void followIndex();
    void requestSeen();
    QCoro::Task<> openThenRewind(QUrl url);
    static QCoro::Task<> closeAndRelease(PlayerClip *clip);

    PlayerInbox &m_inbox;
    std::unique_ptr<PlayerClip> m_clip;
    double m_scrub = 0;
    std::optional<QString> m_dropNote;
    bool m_dropping = false;
    bool m_appeared = false;
    Chooser m_chooser;
};
