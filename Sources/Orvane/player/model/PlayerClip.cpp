#include "PlayerClip.h"

#include "FrameBuffer.h"
#include "FrameSlots.h"
#include "PlaneRenderer.h"

#include "Orvane/engine/DecodeError.h"
#include "Orvane/engine/EngineError.h"
#include "Orvane/engine/FrameCount.h"
#include "Orvane/engine/PlatformError.h"
#include "Orvane/engine/Trace.h"
#include "Orvane/platform/ClipSound.h"

#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The plain form of whatever an engine request threw, as the status line shows it.
QString plainError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineError &e) {
        return e.plain();
    } catch (const PlatformError &e) {
        return e.plain();
    } catch (const DecodeError &e) {
        return e.plain();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) { }
    return QStringLiteral("unknown error");
}

const QString separator = QStringLiteral(" \u00b7 ");

// Whether a request failed because the engine child went away, which the death handler answers: its output
// ended, or writing the request found its input closed (the client then tells of the death as well).
bool engineClosed(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineError &e) {
        return e.kind() == EngineError::Kind::closed;
    } catch (const PlatformError &e) {
        return e.kind() == PlatformError::Kind::writeFailed;
    } catch (...) { }
    return false;
}

// How long a reopen waits after the n-th engine death in a row (n from 1): at once after the first, then
// doubling from a quarter of a second, so that an engine that keeps dying is not restarted in a hot loop.
std::chrono::milliseconds reopenDelay(int deaths)
{
    if (deaths <= 1)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(250 << std::min(deaths - 2, 4));
}

} // namespace

// One cache fill: the values its decodes use, taken when it starts, and its progress. Shared by the fill's
// decodes; `cancelled` is set when the clip it fills is let go. The fill lasts as long as its clip: after
// the first pass it renders, whenever the cache's window moves, the frames that came into it.
struct PlayerClip::CacheFill
{
    qint64 total = 0; // frames the first pass decodes: the cache's capacity
    qint64 inFlight = 0;
    bool cancelled = false;
    bool firstPass = true;
    qint64 first = 0; // the frame the fill starts at, put on screen when it is rendered
    std::shared_ptr<FrameBuffer> buffer;
    std::shared_ptr<FrameSlots> frameSlots;
    std::shared_ptr<const PlaneRenderer> renderer;
    bool hasKey = false;
    qint64 width = 0;
    double checkPixels = 0;
};

PlayerClip::PlayerClip(QObject *parent)
    : PlayerClip(Engine::Locator(), parent)
{ }

PlayerClip::PlayerClip(Engine::Locator locate, QObject *parent)
    : QObject(parent)
    , m_sink(new FrameSink(this))
    , m_engine(locate ? new Engine(std::move(locate), this) : new Engine(this))
    , m_renderer(std::make_shared<const PlaneRenderer>())
    , m_clock(new PlaybackClock({}, this))
{
    connect(m_clock, &PlaybackClock::playingChanged, this, &PlayerClip::playingChanged);
    connect(m_clock, &PlaybackClock::loopChanged, this, &PlayerClip::loopChanged);
    connect(m_clock, &PlaybackClock::rateChanged, this, &PlayerClip::rateChanged);
    // Queued, so that the requests that failed with the child have been told before the clip reopens,
    // and no request of ours is re-entered from inside the write that found the pipe broken.
    connect(m_engine, &Engine::stoppedUnexpectedly, this, &PlayerClip::engineDied, Qt::QueuedConnection);
}

PlayerClip::~PlayerClip()
{
    if (m_loader)
        m_loader->cancelled = true;
}

double PlayerClip::progress() const
{
    const qint64 total = m_cache.capacity();
    return total > 0 ? std::min(1.0, double(m_loaded) / double(total)) : 0.0;
}

double PlayerClip::effectiveRate() const
{
    return PlaybackClock::countingRate(rate());
}

std::optional<FrameViews> PlayerClip::cached(qint64 i) const
{
    return m_cache.get(i);
}

QCoro::Task<> PlayerClip::open(QUrl url)
{
    m_deaths = 0;
    m_deathNote.clear();
    m_resumeFrame = 0;
    return openAt(std::move(url), 0);
}

QCoro::Task<> PlayerClip::openAt(QUrl url, qint64 first)
{
    QPointer<PlayerClip> self(this);
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
    Trace::log(QStringLiteral("player.open(%1)").arg(path));
    releaseClip();
    m_url = url;
    const quint64 generation = m_generation;
    const auto current = [&] { return self && self->m_generation == generation; };
    co_await closeOnEngine();
    if (!current())
        co_return;
    // The engine opens files by path; a URL of any other kind names no file here, and its path (the same
    // letters as some local path) must not be opened in its place.
    if (!url.isLocalFile()) {
        const QString refusal = QStringLiteral("%1 is not a local file.").arg(path);
        Trace::log(QStringLiteral("player.open FAILED: %1").arg(refusal));
        m_url.reset();
        setStatus(refusal);
        co_return;
    }

    setStatus(noted(QStringLiteral("Opening %1\u2026").arg(QFileInfo(path).fileName())));
    ClipInfo clip;
    std::exception_ptr failure;
    try {
        clip = co_await m_engine->playerOpen(path, slotCount);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current())
        co_return;
    if (failure) {
        const QString plain = plainError(failure);
        Trace::log(QStringLiteral("player.open FAILED: %1").arg(plain));
        // An open cut short by the engine's death is tried again by the death handler, which comes next.
        if (!engineClosed(failure))
            m_url.reset();
        setStatus(plain);
        co_return;
    }
    Trace::log(QStringLiteral("player opened: %1 %2x%3 %4f")
                   .arg(clip.kind)
                   .arg(clip.width)
                   .arg(clip.height)
                   .arg(clip.frames));

    // The engine holds the clip open either way: a clip that cannot be shown is closed there at once.
    if (clip.frames < 0 || clip.frames > INT_MAX) {
        m_url.reset();
        setStatus(QStringLiteral("The clip reports %1 frames, which cannot be played.").arg(clip.frames));
        co_await closeOnEngine();
        co_return;
    }
    std::shared_ptr<FrameBuffer> buffer = FrameBuffer::map(clip);
    if (!buffer) {
        m_url.reset();
        setStatus(QStringLiteral("Could not map the frame buffer."));
        co_await closeOnEngine();
        co_return;
    }

    setInfo(clip);
    setRate(clip.fps);
    m_buffer = std::move(buffer);
    m_frameSlots = std::make_shared<FrameSlots>(clip.slotCount);
    m_cache.reset(clip.frames, 0);
    m_sink->setOnTick([weak = self] {
        if (weak)
            weak->tick();
    });
    m_sink->startTicking();

    try {
        AudioLevels audio = co_await m_engine->playerAudio();
        if (!current())
            co_return;
        setLevels(std::move(audio.levels));
        if (audio.wav) {
            if (std::unique_ptr<ClipSound> sound = ClipSound::open(*audio.wav, this)) {
                sound->setVolume(m_muted ? 0.0 : 1.0);
                sound->prepareToPlay();
                setAudio(std::move(sound));
            }
        }
    } catch (...) { }
    if (!current())
        co_return;
    loadAll(first);
}

QCoro::Task<> PlayerClip::close()
{
    QPointer<PlayerClip> self(this);
    co_await closeClip();
    if (!self)
        co_return;
    m_sink->detach();
    m_engine->stop();
}

QCoro::Task<> PlayerClip::closeClip()
{
    releaseClip();
    m_url.reset();
    m_deathNote.clear();
    co_await closeOnEngine();
}

void PlayerClip::releaseClip()
{
    ++m_generation;
    m_clock->pause();
    if (m_loader) {
        m_loader->cancelled = true;
        m_loader.reset();
    }
    setLoading(false);
    setLoaded(0);
    m_cache.clear();
    setLevels({});
    if (m_audio)
        m_audio->stop();
    setAudio(nullptr);
    m_sink->clear();
    m_buffer.reset();
    m_frameSlots.reset();
    setInfo(std::nullopt);
}

QCoro::Task<> PlayerClip::closeOnEngine()
{
    // Whatever the answer, and whether or not the client still exists when it comes: nothing to do.
    try {
        co_await m_engine->playerClose();
    } catch (...) { }
}

QCoro::Task<std::optional<FrameViews>> PlayerClip::decode(qint64 index,
                                                          qint64 slot,
                                                          Engine &engine,
                                                          std::shared_ptr<FrameBuffer> buffer,
                                                          std::shared_ptr<const PlaneRenderer> renderer,
                                                          bool hasKey,
                                                          qint64 width,
                                                          double checkPixels)
{
    // Everything the rendering needs, gathered before the first suspension: it runs on a worker after the
    // request's answer, and reads nothing but this.
    const auto render = [slot, buffer, renderer, hasKey, width, checkPixels]() -> std::optional<FrameViews> {
        const QImage picture = buffer->image(slot);
        if (picture.isNull())
            return std::nullopt;
        return renderer->views(picture, hasKey, width, checkPixels);
    };
    // The answer's content is not needed: the slot asked for is the slot read.
    try {
        co_await engine.playerFrame(index, slot);
    } catch (...) {
        co_return std::nullopt;
    }
    co_return co_await QtConcurrent::run(render);
}

QCoro::Task<std::optional<FrameViews>> PlayerClip::decodeFrame(qint64 index, qint64 preferredSlot)
{
    if (!m_info || !m_buffer || !m_frameSlots)
        co_return std::nullopt;
    const std::optional<qint64> slot = m_frameSlots->acquire(preferredSlot);
    if (!slot)
        co_return std::nullopt;
    QPointer<PlayerClip> self(this);
    const quint64 generation = m_generation;
    const std::shared_ptr<FrameSlots> frameSlots = m_frameSlots;
    std::optional<FrameViews> views = co_await decode(
        index, *slot, *m_engine, m_buffer, m_renderer, m_info->hasKey, m_panelWidth, m_checkPixels);
    frameSlots->release(*slot);
    if (!self || self->m_generation != generation)
        co_return std::nullopt;
    co_return views;
}

bool PlayerClip::showCached(qint64 i)
{
    const std::optional<FrameViews> views = cached(i);
    if (!views)
        return false;
    m_sink->show(*views);
    setIndex(i);
    return true;
}

void PlayerClip::loadAll(qint64 first)
{
    if (!m_info || !m_buffer)
        return;
    setLoading(true);
    setLoaded(0);
    auto fill = std::make_shared<CacheFill>();
    fill->buffer = m_buffer;
    fill->frameSlots = m_frameSlots;
    fill->renderer = m_renderer;
    fill->hasKey = m_info->hasKey;
    fill->width = m_panelWidth;
    fill->checkPixels = m_checkPixels;
    const qint64 bytesEach = FrameCache::frameBytes(m_info->width, m_info->height, fill->hasKey, fill->width);
    fill->total = FrameCache::capacityFor(m_cacheBudget, bytesEach, frames());
    m_cache.reset(frames(), fill->total);
    fill->first = PlaybackClock::stepTarget(first, frames());
    m_cache.setAnchor(fill->first);
    m_loader = fill;
    feed(fill);
    if (fill->total == 0)
        finishFill(*fill);
}

void PlayerClip::feed(const std::shared_ptr<CacheFill> &fill)
{
    while (!fill->cancelled && fill->inFlight < decodesInFlight) {
        const std::optional<qint64> i = m_cache.nextWanted();
        if (!i)
            return;
        m_cache.markDecoding(*i);
        ++fill->inFlight;
        runFill(QPointer<PlayerClip>(this), fill, *i);
    }
}

void PlayerClip::follow(qint64 i)
{
    m_cache.setAnchor(i);
    if (m_loader)
        feed(m_loader);
}

QCoro::Task<> PlayerClip::runFill(QPointer<PlayerClip> self, std::shared_ptr<CacheFill> fill, qint64 i)
{
    // Frame i goes to slot i mod slots unless an on-demand decode holds that one.
    std::optional<qint64> slot;
    while (self && !fill->cancelled && !(slot = fill->frameSlots->acquire(i))) {
        co_await qCoro(fill->frameSlots.get(), &FrameSlots::released);
    }
    std::optional<FrameViews> views;
    if (slot && self && !fill->cancelled) {
        views = co_await decode(i,
                                *slot,
                                *self->m_engine,
                                fill->buffer,
                                fill->renderer,
                                fill->hasKey,
                                fill->width,
                                fill->checkPixels);
    }
    if (slot)
        fill->frameSlots->release(*slot);
    --fill->inFlight;
    if (!self || fill->cancelled)
        co_return;

    PlayerClip &clip = *self;
    clip.m_cache.store(i, std::move(views));
    if (fill->firstPass) {
        clip.setLoaded(clip.m_loaded + 1);
        if (i == fill->first)
            clip.showCached(i);
        clip.setStatus(clip.noted(QStringLiteral("Decoding frame %1 of %2\u2026")
                                      .arg(std::min(clip.m_loaded, fill->total))
                                      .arg(fill->total)));
    }
    clip.feed(fill);
    if (fill->firstPass && fill->inFlight == 0 && !clip.m_cache.nextWanted())
        clip.finishFill(*fill);
}

void PlayerClip::finishFill(CacheFill &fill)
{
    if (fill.cancelled || !m_info)
        return;
    fill.firstPass = false;
    Trace::log(QStringLiteral("player loaded %1 frames").arg(m_loaded));
    // The clip is back in full: a later death starts counting afresh.
    m_deaths = 0;
    m_deathNote.clear();
    setLoading(false);
    QString summary
        = m_info->detail + separator + FrameCount::text(m_info->frames) + separator + m_info->duration;
    if (!m_info->hasKey)
        summary += separator + QStringLiteral("no key plane");
    if (fill.total < m_info->frames)
        summary += separator + QStringLiteral("%1 frames cached at a time").arg(fill.total);
    setStatus(summary);
}

void PlayerClip::engineDied()
{
    if (!m_url)
        return;
    ++m_deaths;
    const QString note = EngineError::closed().description();
    Trace::log(QStringLiteral("player: the engine died (%1 in a row)").arg(m_deaths));
    const QUrl url = *m_url;
    // A death during a reopen keeps aiming at the frame that was on screen before the first one.
    if (m_info)
        m_resumeFrame = m_index;
    const double keptRate = rate();
    releaseClip();
    if (m_deaths > maxDeaths) {
        m_url.reset();
        m_deathNote.clear();
        setStatus(QStringLiteral("%1 It stopped %2 times in a row, so the clip was closed.")
                      .arg(note)
                      .arg(m_deaths));
        m_deaths = 0;
        return;
    }
    m_deathNote = note;
    setStatus(noted(QStringLiteral("Opening %1\u2026").arg(QFileInfo(url.toLocalFile()).fileName())));
    reopen(url, m_resumeFrame, keptRate, m_generation, m_deaths);
}

QCoro::Task<> PlayerClip::reopen(QUrl url, qint64 first, double rate, quint64 generation, int deaths)
{
    QPointer<PlayerClip> self(this);
    if (const auto delay = reopenDelay(deaths); delay.count() > 0) {
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(delay);
        co_await wait;
    }
    // A newer open, close or death took over meanwhile.
    if (!self || self->m_generation != generation)
        co_return;
    co_await openAt(url, first);
    if (!self || !self->m_info || self->m_url != url)
        co_return;
    // A rate picked for the clip (a TGA sequence carries none) outlives its reopening.
    self->setRate(rate);
}

QString PlayerClip::noted(const QString &text) const
{
    return m_deathNote.isEmpty() ? text : m_deathNote + u' ' + text;
}

void PlayerClip::setMuted(bool muted)
{
    const bool changed = m_muted != muted;
    m_muted = muted;
    if (m_audio)
        m_audio->setVolume(muted ? 0.0 : 1.0);
    if (changed)
        emit mutedChanged();
}

void PlayerClip::setLoop(bool loop)
{
    m_clock->setLoop(loop);
}

void PlayerClip::setRate(double rate)
{
    // Every assignment re-anchors a running clock at the frame on screen.
    m_clock->setRate(rate, m_index);
}

void PlayerClip::setPanelWidth(qint64 width)
{
    if (m_panelWidth == width)
        return;
    m_panelWidth = width;
    emit panelWidthChanged();
}

void PlayerClip::setCheckPixels(double pixels)
{
    if (m_checkPixels == pixels)
        return;
    m_checkPixels = pixels;
    emit checkPixelsChanged();
}

void PlayerClip::setInfo(std::optional<ClipInfo> info)
{
    // Clip descriptions have no equality of their own; any open or close is a change.
    if (!info && !m_info)
        return;
    m_info = std::move(info);
    emit infoChanged();
}

void PlayerClip::setIndex(qint64 index)
{
    if (m_index == index)
        return;
    m_index = index;
    emit indexChanged();
}

void PlayerClip::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void PlayerClip::setLoaded(qint64 loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    emit loadedChanged();
}

void PlayerClip::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void PlayerClip::setLevels(QList<QList<double>> levels)
{
    if (m_levels == levels)
        return;
    m_levels = std::move(levels);
    emit levelsChanged();
}

void PlayerClip::setAudio(std::unique_ptr<ClipSound> audio)
{
    if (!audio && !m_audio)
        return;
    m_audio = std::move(audio);
    emit hasSoundChanged();
}
