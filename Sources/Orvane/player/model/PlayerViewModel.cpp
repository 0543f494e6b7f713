/*
 * Turns the owned clip into what the player window shows and does. Every clip signal becomes one
 * changed(). The clip's index change moves the scrub value through followIndex, and setScrub then
 * finds that frame already shown, so only a slider the user moved pauses and seeks. Clips arrive
 * from drops (deferred one turn of the event loop), from the inbox once appear() has run, and from
 * the chooser. The destructor hands the clip to a coroutine that closes it and only then deletes
 * it.
 */
#include "PlayerViewModel.h"
#include "Orvane/app/PlayerInbox.h"
#include "Orvane/engine/Trace.h"
#include "PlayerClip.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

PlayerViewModel::PlayerViewModel(PlayerInbox &inbox, std::unique_ptr<PlayerClip> clip, QObject *parent)
    : QObject(parent)
    , m_inbox(inbox)
    , m_clip(std::move(clip))
{
    // The clip is owned through m_clip alone; with no QObject parent, no parent can delete it as
    // well.
    m_clip->setParent(nullptr);
    watchClip();
}

PlayerViewModel::~PlayerViewModel()
{
    // The window went away: close the clip and stop its engine. The clip outlives this model until that
    // has finished, since its replies are still to come.
    m_clip->disconnect(this);
    closeAndRelease(m_clip.release());
}

QCoro::Task<> PlayerViewModel::closeAndRelease(PlayerClip *clip)
{
    // The guard notices if the clip is destroyed while close() is awaited, so deleteLater is only
    // called on a live object.
    QPointer<PlayerClip> guard(clip);
    co_await clip->close();
    if (guard)
        guard->deleteLater();
}

void PlayerViewModel::watchClip()
{
    PlayerClip *clip = m_clip.get();
    for (const auto signal : {&PlayerClip::infoChanged,
                              &PlayerClip::statusChanged,
                              &PlayerClip::loadedChanged,
                              &PlayerClip::loadingChanged,
                              &PlayerClip::levelsChanged,
                              &PlayerClip::mutedChanged,
                              &PlayerClip::playingChanged,
                              &PlayerClip::loopChanged,
                              &PlayerClip::rateChanged,
                              &PlayerClip::hasSoundChanged})
        connect(clip, signal, this, &PlayerViewModel::changed);
    // followIndex runs before changed() so the emitted state already carries the moved slider;
    // when it calls setScrub, one index change emits changed() twice.
    connect(clip, &PlayerClip::indexChanged, this, [this] {
        followIndex();
        emit changed();
    });
}

// Every frame put on screen carries the slider along; the scrub rule then finds the frame already there.
void PlayerViewModel::followIndex()
{
    // The scrub value is truncated before the comparison, so scrub 12.7 with frame 12 on screen
    // counts as matching and is left alone.
    if (qint64(m_scrub) != m_clip->index())
        setScrub(double(m_clip->index()));
}

void PlayerViewModel::setScrub(double frame)
{
    if (m_scrub == frame)
        return;
    m_scrub = frame;
    emit changed();
    // During the cache fill only the position is stored and no frame is sought.
    if (m_clip->loading())
        return;
    // Truncation picks the frame: 12.9 gives 12.
    const qint64 n = qint64(frame);
    // A value set by followIndex always lands here, which is why following the clock never pauses
    // playback.
    if (n == m_clip->index())
        return;
    // Playback is paused first so the clock stops moving the frame past the one sought; show() is
    // not awaited, so a decode may finish after later calls.
    m_clip->pause();
    m_clip->show(n);
}

void PlayerViewModel::setDropping(bool dropping)
{
    if (m_dropping == dropping)
        return;
    m_dropping = dropping;
    emit changed();
}

QString PlayerViewModel::title() const
{
    return m_clip->info() ? m_clip->info()->name : QStringLiteral("Player");
}

std::optional<QString> PlayerViewModel::fillAbsent() const
{
    if (m_clip->info())
        return std::nullopt;
    return QStringLiteral("Drop a clip here, or press Open");
}

std::optional<QString> PlayerViewModel::keyAbsent() const
{
    if (m_clip->info() && !m_clip->info()->hasKey)
        return QStringLiteral("No key plane in this file");
    return std::nullopt;
}

std::optional<QString> PlayerViewModel::audioAbsent() const
{
    // With a clip and no levels, the file's hasAudio flag decides between the silent text and the
    // no-audio text.
    if (!m_clip->info() || !m_clip->levels().isEmpty())
        return std::nullopt;
    return m_clip->info()->hasAudio ? QStringLiteral("Audio present but silent")
                                    : QStringLiteral("No audio in this file");
}

bool PlayerViewModel::showsMeter() const
{
    return !m_clip->levels().isEmpty();
}

TransportState PlayerViewModel::transport() const
{
    const PlayerClip &clip = *m_clip;
    TransportState state;
    state.hasClip = clip.info().has_value();
    state.loading = clip.loading();
    state.playing = clip.playing();
    state.index = clip.index();
    state.frames = clip.frames();
    state.kind = clip.info() ? clip.info()->kind : QString();
    state.hasSound = clip.hasSound();
    state.muted = clip.muted();
    state.loop = clip.loop();
    state.rate = clip.rate();
    state.progress = clip.progress();
    state.timecode = clip.timecode();
    state.status = clip.status();
    // The drop note and the scrub position are the model's own; every other field is read from the
    // clip.
    state.dropNote = m_dropNote;
    state.scrub = m_scrub;
    return state;
}

PlayerCommands PlayerViewModel::commands()
{
    const TransportState state = transport();
    QPointer<PlayerViewModel> self(this);
    // Each action holds only a QPointer, so a record kept after the model is gone does nothing
    // when invoked.
    const auto act = [self](void (PlayerViewModel::*action)()) {
        return [self, action] {
            if (self)
                (self.data()->*action)();
        };
    };
    PlayerCommands record;
    // These flags are copied now and go stale; the closures below read the clip's state at the
    // moment they run, e.g. toggleLoop inverts the loop as it is then.
    record.hasClip = state.hasClip;
    record.loading = state.loading;
    record.playing = state.playing;
    record.atStart = state.atStart();
    record.atEnd = state.atEnd();
    record.loop = state.loop;
    record.muted = state.muted;
    record.hasSound = state.hasSound;
    record.play = act(&PlayerViewModel::play);
    record.pause = act(&PlayerViewModel::pause);
    record.recue = act(&PlayerViewModel::recue);
    record.step = [self](int frames) {
        if (self)
            self->step(frames);
    };
    record.toggleLoop = [self] {
        if (self)
            self->setLoop(!self->m_clip->loop());
    };
    record.toggleMute = [self] {
        if (self)
            self->setMuted(!self->m_clip->muted());
    };
    return record;
}

PlayerViewModel::PanelGeometry PlayerViewModel::geometry(double width, std::optional<double> scale)
{
    // Example: width 800 at scale 2 gives 800 pixels and squares of 24; width 100 at scale 1 gives
    // 50, raised to 160.
    const double factor = scale.value_or(2.0);
    const double pixels = std::trunc(width / 2 * factor);
    // Past any real screen the width is capped rather than overflowing.
    return {std::max<qint64>(160, qint64(std::min(pixels, 1e9))), 12 * factor};
}

void PlayerViewModel::gridResized(double width, std::optional<double> scale)
{
    const PanelGeometry panel = geometry(width, scale);
    m_clip->setPanelWidth(panel.panelWidth);
    m_clip->setCheckPixels(panel.checkPixels);
}

bool PlayerViewModel::drop(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return false;
    // The first URL is copied so the deferred lambda does not depend on the caller's list.
    const QUrl first = urls.first();
    // The open starts once the drop has been taken, so the note and the rewind come first.
    QTimer::singleShot(0, this, [this, first] { m_clip->open(first); });
    if (urls.size() == 1)
        m_dropNote.reset();
    else
        m_dropNote = QStringLiteral("Dropped %1 files. The player shows one, so it opened %2.")
                         .arg(urls.size())
                         .arg(first.adjusted(QUrl::StripTrailingSlash).fileName());
    emit changed();
    // The slider rewinds now; if the old clip is not loading and sits on another frame, that also
    // pauses it and shows its first frame before the deferred open starts.
    setScrub(0);
    return true;
}

void PlayerViewModel::appear()
{
    // Guards against a second connection, which would deliver each inbox request twice.
    if (m_appeared)
        return;
    m_appeared = true;
    connect(&m_inbox, &PlayerInbox::requestChanged, this, &PlayerViewModel::requestSeen);
    if (const auto waiting = m_inbox.request()) {
        // If clearing the request emits requestChanged, the connection made above reaches
        // requestSeen, which finds nothing and returns.
        m_inbox.setRequest(std::nullopt);
        openThenRewind(*waiting);
    }
}

void PlayerViewModel::requestSeen()
{
    const auto request = m_inbox.request();
    Trace::log(QStringLiteral("player saw a request: ")
               + (request ? request->toLocalFile() : QStringLiteral("nil")));
    if (!request)
        return;
    // The request is taken before opening, so a later change signal cannot open the same URL
    // again.
    m_inbox.setRequest(std::nullopt);
    openThenRewind(*request);
}

QCoro::Task<> PlayerViewModel::openThenRewind(QUrl url)
{
    // The model may be destroyed while the open is awaited; then there is nothing to rewind.
    QPointer<PlayerViewModel> self(this);
    co_await m_clip->open(url);
    if (self)
        self->setScrub(0);
}

QCoro::Task<> PlayerViewModel::pick()
{
    // Without a chooser, pick does nothing.
    if (!m_chooser)
        co_return;
    QPointer<PlayerViewModel> self(this);
    const std::optional<QUrl> chosen = co_await m_chooser();
    if (!self || !chosen)
        co_return;
    co_await openThenRewind(*chosen);
}

void PlayerViewModel::play()
{
    m_clip->play();
}

void PlayerViewModel::pause()
{
    m_clip->pause();
}

void PlayerViewModel::togglePlay()
{
    if (m_clip->playing())
        m_clip->pause();
    else
        m_clip->play();
}

void PlayerViewModel::recue()
{
    m_clip->recue();
}

// The target is passed unchecked; show() fits it with PlaybackClock::stepTarget against the frame
// count.
void PlayerViewModel::step(int frames)
{
    // The target is taken from the frame on screen when the step runs.
    m_clip->show(m_clip->index() + frames);
}

void PlayerViewModel::chooseRate(double rate)
{
    m_clip->setRate(rate);
}

void PlayerViewModel::setMuted(bool muted)
{
    m_clip->setMuted(muted);
}

void PlayerViewModel::setLoop(bool loop)
{
    m_clip->setLoop(loop);
}
