/*
 * Serves the player requests of one engine process. open checks its arguments, opens the source,
 * sizes one slot per shown picture and creates the frame-buffer file. frame reads a clamped frame
 * into a chosen slot, through a resampler when the pixels are not square. audio decodes the whole
 * sound once into a WAV file and per-frame levels and keeps the reply. close and the destructor
 * release the clip through closeClip, and open also calls it first, so a failed open leaves no
 * clip.
 */
#include "PlayerService.h"

#include "FrameBufferFile.h"
#include "FrameLevels.h"
#include "Orvane/engine/Timecode.h"
#include "WavWriter.h"
#include "convert/PictureFitter.h"
#include "core/CommandError.h"
#include "core/RequestArgs.h"
#include "core/TempFolder.h"
#include "media/MediaSource.h"

#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// These bound the slot count a request may ask for; open clamps a value outside them rather than
// refusing it.
constexpr int minSlots = 2;
constexpr int maxSlots = 64;

CommandError badArguments(const char *command, const QString &detail)
{
    return CommandError(QStringLiteral("Bad arguments for \"%1\": %2.").arg(QLatin1String(command), detail));
}

// A whole number from a JSON number (integer-looking doubles included).
std::optional<int64_t> wholeNumber(const QJsonValue &value)
{
    // Only JSON numbers count, so a numeric string is refused.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Values beyond 9e15 are refused because doubles near 2^53 no longer hold every whole number;
    // 3.0 passes, while 3.5 and NaN do not.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return int64_t(d);
}

// A missing key throws as well, since a missing value is not a double.
int64_t requireWhole(const QJsonObject &args, const char *command, const char *key)
{
    const auto number = wholeNumber(args.value(QLatin1String(key)));
    if (!number)
        throw badArguments(command, QStringLiteral("\"%1\" must be a whole number").arg(QLatin1String(key)));
    return *number;
}

} // namespace

struct PlayerService::State
{
    std::unique_ptr<MediaSource> source;
    std::unique_ptr<FrameBufferFile> buffer;
    int shownWidth = 0; // the frame buffer's width
    // For pixels that are not square: the picture as stored, and what makes it square into its slot.
    std::vector<uint8_t> stored;
    // Null when the pixels are square; frame then decodes straight into the slot.
    std::unique_ptr<PictureFitter> squarer;
    // Empty until audio has written the sound file; closeClip deletes the file it names.
    QString wavPath;
    std::optional<QJsonObject> audioReply; // made once per clip
};

PlayerService::PlayerService()
    : m_state(std::make_unique<State>())
{ }

PlayerService::~PlayerService()
{
    closeClip();
}

bool PlayerService::closeClip()
{
    // Read before the resets, for the reply of close.
    const bool wasOpen = m_state->source != nullptr;
    m_state->buffer.reset(); // unmaps and deletes the file; the application's own mapping stays valid
    m_state->source.reset();
    m_state->squarer.reset();
    m_state->stored = {};
    if (!m_state->wavPath.isEmpty())
        QFile::remove(m_state->wavPath);
    m_state->wavPath.clear();
    m_state->audioReply.reset();
    return wasOpen;
}

QJsonObject PlayerService::open(const QJsonObject &args)
{
    const QJsonValue pathValue = args.value(QLatin1String("path"));
    if (!pathValue.isString() || pathValue.toString().isEmpty())
        throw badArguments("player_open", QStringLiteral("\"path\" must be a file or folder path"));
    const QString path = pathValue.toString();
    if (!RequestArgs::isAbsolutePath(path))
        throw badArguments("player_open",
                           QStringLiteral("\"path\" must be an absolute path, not \"%1\"").arg(path));
    // Slots default to 8 when absent; a present value that is not whole throws here, before the
    // current clip is closed.
    const int64_t asked
        = args.contains(QLatin1String("slots")) ? requireWhole(args, "player_open", "slots") : 8;

    // The open clip is replaced, whether or not the new one opens: a failed open leaves nothing open.
    closeClip();

    // Anything thrown from here on leaves no clip open, since closeClip has already run and State
    // is filled only at the end.
    std::unique_ptr<MediaSource> source = MediaSource::open(path);
    const SourceInfo &info = source->info();
    if (info.width < 1 || info.height < 1)
        throw CommandError(QStringLiteral("%1 has no picture that can be shown.").arg(info.name));
    if (info.frames < 1)
        throw CommandError(QStringLiteral("%1 has no frames that can be shown.").arg(info.name));

    // A rate the container leaves unknown or broken plays at 25, like a TGA sequence.
    const double fps = std::isfinite(info.fps()) && info.fps() > 0.0 ? info.fps() : 25.0;
    // For example, a request for 1 slot gets 2, and one for 100 gets 64.
    const int slotCount = int(std::clamp<int64_t>(asked, minSlots, maxSlots));
    const int shownWidth = info.pixelShape.shownWidth(info.width);
    // Four bytes per pixel at the shown width: a 1920×1080 picture takes 8,294,400 bytes a slot,
    // so 8 slots make a file of about 63.3 MB.
    const int64_t slotBytes = int64_t(shownWidth) * info.height * 4;
    auto buffer = std::make_unique<FrameBufferFile>(
        TempFolder::newFilePath(QStringLiteral("fb"), QStringLiteral(".rgba")), slotCount, slotBytes);

    const QJsonObject reply {
        {QStringLiteral("kind"), info.kind},
        {QStringLiteral("width"), shownWidth},
        {QStringLiteral("height"), info.height},
        {QStringLiteral("frames"), qint64(info.frames)},
        {QStringLiteral("fps"), fps},
        {QStringLiteral("hasKey"), info.hasKey},
        {QStringLiteral("hasAudio"), info.hasAudio},
        {QStringLiteral("detail"), info.detail},
        {QStringLiteral("name"), info.name},
        {QStringLiteral("duration"), Timecode::text(info.frames, fps)},
        {QStringLiteral("bufferPath"), buffer->path()},
        {QStringLiteral("slots"), buffer->slotCount()},
        {QStringLiteral("slotBytes"), qint64(buffer->slotBytes())},
    };
    if (shownWidth != info.width) {
        // Resampled to exactly the shown width (by the shape that width gives, not the clip's own, so
        // rounding leaves no line or column of bar), the fill and the key each as they stand, as the
        // player shows them apart.
        m_state->squarer = std::make_unique<PictureFitter>(info.width,
                                                           info.height,
                                                           shownWidth,
                                                           info.height,
                                                           false,
                                                           false,
                                                           false,
                                                           false,
                                                           double(shownWidth) / info.width);
        // The decode lands here first at the stored width, and the squarer then writes the shown
        // width into the slot.
        m_state->stored.resize(size_t(info.width) * size_t(info.height) * 4);
    }
    // State is filled only after every step above has succeeded, so a throw leaves the cleared
    // State that closeClip made.
    m_state->shownWidth = shownWidth;
    m_state->source = std::move(source);
    m_state->buffer = std::move(buffer);
    return reply;
}

QJsonObject PlayerService::frame(const QJsonObject &args)
{
    if (!m_state->source)
        throw CommandError(QStringLiteral("No clip is open."));
    const int64_t index = requireWhole(args, "player_frame", "index");
    const int64_t slot = requireWhole(args, "player_frame", "slot");
    const FrameBufferFile &buffer = *m_state->buffer;
    if (slot < 0 || slot >= buffer.slotCount())
        throw CommandError(QStringLiteral("Slot %1 is outside the frame buffer (0…%2).")
                               .arg(slot)
                               .arg(buffer.slotCount() - 1));

    const SourceInfo &info = m_state->source->info();
    // An out-of-range index is clamped, not refused: −5 reads frame 0, and the reply's index tells
    // the caller which frame was written.
    const int64_t clamped = std::clamp<int64_t>(index, 0, info.frames - 1);
    // Written through the shared mapping: the frame is visible to the application once this returns.
    uint8_t *into = buffer.slot(int(slot));
    if (m_state->squarer) {
        // Rows are read at the stored width and written at the shown width, each as four bytes per
        // pixel.
        m_state->source->readFrame(clamped, m_state->stored.data(), int64_t(info.width) * 4);
        m_state->squarer->fit(
            m_state->stored.data(), int64_t(info.width) * 4, into, int64_t(m_state->shownWidth) * 4);
    } else {
        m_state->source->readFrame(clamped, into, int64_t(info.width) * 4);
    }
    return QJsonObject {{QStringLiteral("index"), qint64(clamped)}, {QStringLiteral("slot"), qint64(slot)}};
}

QJsonObject PlayerService::audio(const QJsonObject &)
{
    if (!m_state->source)
        throw CommandError(QStringLiteral("No clip is open."));
    // Later calls return the kept reply without decoding again, until closeClip clears it.
    if (m_state->audioReply)
        return *m_state->audioReply;

    const SourceInfo &info = m_state->source->info();
    if (!info.hasAudio) {
        // A clip without sound still keeps a reply, with an empty levels array and no "wav" key.
        m_state->audioReply = QJsonObject {{QStringLiteral("levels"), QJsonArray {}}};
        return *m_state->audioReply;
    }

    const QString wavPath = TempFolder::newFilePath(QStringLiteral("sound"), QStringLiteral(".wav"));
    // The levels and the writer both use their 48000 Hz default and are fed the same chunks, so
    // the levels match the file.
    FrameLevels levels(info.frames, info.rateNum, info.rateDen);
    {
        // The inner scope ends the writer before its path is recorded; if the writer is left
        // unfinished, its destructor removes the file.
        WavWriter wav(wavPath);
        // A failed write stops the stream and is thrown here, not through the decoder's frames.
        std::optional<CommandError> writeError;
        m_state->source->readAudio([&](const int16_t *samples, int64_t sampleFrames) {
            levels.add(samples, sampleFrames);
            try {
                wav.write(samples, sampleFrames);
            } catch (const CommandError &error) {
                writeError = error;
                return false;
            }
            return true;
        });
        // A failed write has already removed the partial file inside the writer before this
        // rethrow.
        if (writeError)
            throw *writeError;
        wav.finish();
    }
    // The path is recorded only after finish succeeds, so closeClip removes a complete file; a
    // failed write removed its own.
    m_state->wavPath = wavPath;
    m_state->audioReply
        = QJsonObject {{QStringLiteral("levels"), levels.toJson()}, {QStringLiteral("wav"), wavPath}};
    return *m_state->audioReply;
}

QJsonObject PlayerService::close(const QJsonObject &)
{
    // Closing with nothing open still succeeds, and the reply reads false.
    return QJsonObject {{QStringLiteral("closed"), closeClip()}};
}
