#pragma once

#include "FrameCache.h"
#include "FrameSink.h"
#include "FrameViews.h"
#include "PlaybackClock.h"

#include "Orvane/engine/ClipInfo.h"
#include "Orvane/engine/Engine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class ClipSound;
class FrameBuffer;
class FrameSlots;
class PlaneRenderer;

// The model behind the player window: opens one clip at a time through an engine client of its own, maps
// the clip's frame buffer, fetches its levels and sound, and fills a cache of rendered frames with two
// decodes in flight. The cache is bounded by bytes (FrameCache): a clip that does not fit is held a window
// at a time around the frame on screen, mostly ahead of it and a quarter behind it, and the fill keeps
// rendering the frames that come into the window as playback or stepping moves it, in either direction.
// Frames reach the screen through its FrameSink. Lives on the main thread; the engine requests run there
// too, only the rendering of a frame runs on a worker.
//
// Every open and close starts a new generation: whatever an older open or fill was still waiting for is
// dropped when it arrives, so a previous clip's frames never reach the new clip's cache or the screen.
// Each field notifies only when its value really changes.
//
// When the engine child dies while a clip is open (or opening), the status line says so and the same clip
// is opened again on a fresh child at the frame that was on screen, keeping the chosen rate; playback stays
// paused. Deaths that follow one another before a reopened clip has filled its cache wait longer each
// time, and after maxDeaths of them the clip is closed with the reason, so an engine that cannot stay up
// (or a clip that brings it down) is not restarted without end.
class PlayerClip : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 slotCount = 8; // frame-buffer slots asked of the engine
    static constexpr qint64 decodesInFlight = 2; // frame requests of the cache fill at once
    static constexpr int maxDeaths = 5; // engine deaths in a row after which a clip is given up

    explicit PlayerClip(QObject *parent = nullptr);
    // A player whose engine client finds its engine with `locate`.
    explicit PlayerClip(Engine::Locator locate, QObject *parent = nullptr);
    ~PlayerClip() override;

    // Closes whatever is open and opens the clip at the file URL (a clip file, a folder the engine takes
    // as a clip, or the first file of a sequence); a URL that is not a local file fails, as does one the
    // engine refuses. Never throws: the outcome is told by status(), info() and loading(). When a later
    // open or close starts meanwhile, this one stops where it is and changes nothing more.
    QCoro::Task<> open(QUrl url);
    // Closes the clip, detaches the sink and stops the engine client; for when the window goes away.
    QCoro::Task<> close();
    // Closes the current clip ("player_close" is sent whether or not one is open).
    QCoro::Task<> closeClip();

    const std::optional<ClipInfo> &info() const { return m_info; }
    qint64 index() const { return m_index; }
    FrameSink &sink() { return *m_sink; }
    QString status() const { return m_status; }
    qint64 loaded() const { return m_loaded; }
    bool loading() const { return m_loading; }
    const QList<QList<double>> &levels() const { return m_levels; }
    bool muted() const { return m_muted; }
    bool playing() const { return m_clock->playing(); }
    bool loop() const { return m_clock->loop(); }
    double rate() const { return m_clock->rate(); }
    qint64 panelWidth() const { return m_panelWidth; }
    double checkPixels() const { return m_checkPixels; }

    // The open clip's frame count, 0 with none.
    qint64 frames() const { return m_info ? m_info->frames : 0; }
    // Finished decodes of the first cache fill over the frames it fills: 0 … 1.
    double progress() const;
    // The frames of the open clip the cache holds at a time (all of them when they fit), 0 before the
    // first fill starts.
    qint64 cacheCapacity() const { return m_cache.capacity(); }
    // Bytes the cache may hold; FrameCache::defaultBudget() unless set. A new budget applies from the next
    // clip that is opened.
    qint64 cacheBudget() const { return m_cacheBudget; }
    void setCacheBudget(qint64 bytes) { m_cacheBudget = bytes; }
    bool hasSound() const { return m_audio != nullptr; }
    // The rate the clock plays at: rate(), or 25 when that is 0, negative or not finite.
    double effectiveRate() const;
    // The rendered frame `i` of the open clip, none while it is not cached.
    std::optional<FrameViews> cached(qint64 i) const;
    // The clip's sound, none without one.
    ClipSound *sound() const { return m_audio.get(); }

    // Muting applies to the sound at once; every assignment applies, equal or not.
    void setMuted(bool muted);
    void setLoop(bool loop);
    void setRate(double rate);
    void setPanelWidth(qint64 width);
    void setCheckPixels(double pixels);

    // Starts the clock at the frame on screen; refused (with a trace line only) without a clip, while
    // playing, or from the last frame on.
    void play();
    // Stops the clock where it is; the picture stays.
    void pause();
    // Stops the clock and goes back to frame 0.
    void recue();
    // Puts frame `index`, clamped into the clip, on screen: from the cache, or decoded on demand. Leaves
    // the clock alone, which replaces the frame with its next due one while playing.
    QCoro::Task<> show(qint64 index);
    // The playback clock's tick, called by the sink on every display refresh while a clip is open.
    void tick();
    // "HH:MM:SS:FF" of the frame on screen; "--:--:--:--" without a clip.
    QString timecode() const;

signals:
    void infoChanged();
    void indexChanged();
    void statusChanged();
    void loadedChanged();
    void loadingChanged();
    void levelsChanged();
    void mutedChanged();
    void playingChanged();
    void loopChanged();
    void rateChanged();
    void panelWidthChanged();
    void checkPixelsChanged();
    void hasSoundChanged();

private:
    struct CacheFill;

    // Decodes frame `index` into `slot` and renders its planes; none when the request fails or no
    // picture can be made. Uses only what it is handed. The engine request is made on the main thread,
    // the rendering on a worker; the result comes back on the main thread.
    static QCoro::Task<std::optional<FrameViews>> decode(qint64 index,
                                                         qint64 slot,
                                                         Engine &engine,
                                                         std::shared_ptr<FrameBuffer> buffer,
                                                         std::shared_ptr<const PlaneRenderer> renderer,
                                                         bool hasKey,
                                                         qint64 width,
                                                         double checkPixels);
    // Decodes one frame of the open clip on demand into a free slot from `preferredSlot` on, at the
    // current panel width; none when it fails, when every slot is busy, or when the clip changed meanwhile.
    QCoro::Task<std::optional<FrameViews>> decodeFrame(qint64 index, qint64 preferredSlot);
    // Puts cached frame `i` on screen; false when it is not cached.
    bool showCached(qint64 i);
    void loadAll(qint64 first);
    static QCoro::Task<> runFill(QPointer<PlayerClip> self, std::shared_ptr<CacheFill> fill, qint64 i);
    void feed(const std::shared_ptr<CacheFill> &fill);
    // The player is on, or due to show, frame `i`: the cache's window moves there and the fill renders
    // what is missing in it, nearest first on the side the player is moving to.
    void follow(qint64 i);
    void finishFill(CacheFill &fill);
    // Opens `url` and starts its fill around frame `first`, which is shown when it has been rendered.
    QCoro::Task<> openAt(QUrl url, qint64 first);
    // The engine child died: the clip open or opening is opened again on a fresh one, or given up.
    void engineDied();
    QCoro::Task<> reopen(QUrl url, qint64 first, double rate, quint64 generation, int deaths);
    // `text` after the note of an engine death, while the clip is being opened again after one.
    QString noted(const QString &text) const;
    // Lets go of the clip at once (the synchronous half of closeClip) and starts a new generation.
    void releaseClip();
    QCoro::Task<> closeOnEngine();

    void setInfo(std::optional<ClipInfo> info);
    void setIndex(qint64 index);
    void setStatus(const QString &status);
    void setLoaded(qint64 loaded);
    void setLoading(bool loading);
    void setLevels(QList<QList<double>> levels);
    void setAudio(std::unique_ptr<ClipSound> audio);

    std::optional<ClipInfo> m_info;
    qint64 m_index = 0;
    FrameSink *m_sink;
    QString m_status;
    qint64 m_loaded = 0;
    bool m_loading = false;
    QList<QList<double>> m_levels;
    bool m_muted = false;
    qint64 m_panelWidth = 520;
    double m_checkPixels = 24.0;
    Engine *m_engine;
    std::shared_ptr<const PlaneRenderer> m_renderer;
    std::shared_ptr<FrameBuffer> m_buffer;
    std::shared_ptr<FrameSlots> m_frameSlots;
    FrameCache m_cache;
    qint64 m_cacheBudget = FrameCache::defaultBudget();
    std::shared_ptr<CacheFill> m_loader;
    quint64 m_generation = 0;
    // The clip open or being opened, kept for opening it again after an engine death.
    std::optional<QUrl> m_url;
    // Engine deaths since a clip last filled its cache; the note of the last one while its clip reopens.
    int m_deaths = 0;
    QString m_deathNote;
    // The frame a reopen after a death puts on screen: the one shown when the clip was last open.
    qint64 m_resumeFrame = 0;
    // Playing, the rate and loop switch, the clock's anchor and the last frame it showed, and the slot of
    // the last on-demand decode.
    PlaybackClock *m_clock;
    std::unique_ptr<ClipSound> m_audio;
};
