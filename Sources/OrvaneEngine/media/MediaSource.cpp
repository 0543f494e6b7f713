/*
 * Opens a path as a source by what it is: a folder, a TGA, a store clip (sws, eif), a PNG or JPEG
 * still, or otherwise a clip of kind "mov". A TGA grows into the whole sequence it belongs to
 * among its folder's visible files. A folder picks one thing to play by a fixed order of
 * preference. Names come from FolderListing, so names that cannot be used are never picked.
 * readFrameAs reads a plain R, G, B, A frame and reorders it in place.
 */
#include "MediaSource.h"

#include "Orvane/engine/SequenceRule.h"
#include "clip/ClipSource.h"
#include "core/CommandError.h"
#include "media/FileIo.h"
#include "media/FolderListing.h"
#include "media/StoreSource.h"
#include "media/TgaSequenceSource.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The folder's visible file names in natural order.
QStringList fileNames(const QString &folder)
{
    // A folder that cannot be read gives an empty list here, not an error.
    QStringList names = FolderListing::read(folder).files;
    std::sort(names.begin(), names.end(), &SequenceRule::naturalLess);
    return names;
}

std::unique_ptr<MediaSource> openSequence(const QString &folder, const SequenceRule::Sequence &sequence)
{
    const QDir dir(folder);
    QStringList frames;
    frames.reserve(sequence.frames.size());
    for (const QString &name : sequence.frames)
        frames.append(dir.filePath(name));
    return std::make_unique<TgaSequenceSource>(frames, SequenceRule::displayName(sequence, dir.dirName()));
}

std::unique_ptr<MediaSource> openTga(const QString &path)
{
    const QFileInfo file(path);
    // The file is looked up among its folder's names. When it belongs to a sequence, that sequence
    // opens instead of the lone file.
    if (const auto sequence = SequenceRule::sequenceOf(file.fileName(), fileNames(file.absolutePath())))
        return openSequence(file.absolutePath(), *sequence);
    // A lone TGA is a one-frame sequence named after its file.
    return std::make_unique<TgaSequenceSource>(QStringList {path}, file.fileName());
}

bool hasSuffix(const QString &name, std::initializer_list<const char *> suffixes)
{
    const QString suffix = QFileInfo(name).suffix();
    return std::any_of(suffixes.begin(), suffixes.end(), [&](const char *s) {
        return suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
    });
}

// The containers of movie files, as the ffmpeg tool writes them and cameras, phones and recorders
// leave them.
constexpr std::initializer_list<const char *> clipSuffixes {
    "mov", "mp4",  "m4v", "mxf", "avi", "mkv", "webm", "ts",  "m2ts", "mts",
    "mpg", "mpeg", "vob", "3gp", "3g2", "flv", "wmv",  "asf", "ogv",  "dv"};

// A folder plays its longest TGA sequence, else its first TGA, else its first SWS clip, else its first
// EIF clip, else its first movie file.
std::unique_ptr<MediaSource> openFolder(const QString &folder)
{
    const QStringList names = fileNames(folder);
    const SequenceRule::Grouping grouping = SequenceRule::group(names);
    if (!grouping.sequences.isEmpty()) {
        // max_element keeps the first of equally long sequences, so ties go to the one grouping
        // lists first.
        const auto longest
            = std::max_element(grouping.sequences.begin(),
                               grouping.sequences.end(),
                               [](const SequenceRule::Sequence &a, const SequenceRule::Sequence &b) {
                                   return a.frames.size() < b.frames.size();
                               });
        return openSequence(folder, *longest);
    }
    const QDir dir(folder);
    if (!grouping.loneTgas.isEmpty())
        return std::make_unique<TgaSequenceSource>(QStringList {dir.filePath(grouping.loneTgas.first())},
                                                   grouping.loneTgas.first());
    // Each suffix group is scanned over every name before the next group starts. So an SWS file
    // anywhere wins over an EIF file earlier in natural order.
    for (const auto &suffixes : {std::initializer_list<const char *> {"sws"},
                                 std::initializer_list<const char *> {"eif"},
                                 clipSuffixes}) {
        for (const QString &name : names) {
            if (!SequenceRule::isHidden(name) && hasSuffix(name, suffixes))
                return MediaSource::open(dir.filePath(name));
        }
    }
    // The message names only the folder's last path component.
    throw CommandError(QStringLiteral("Nothing in %1 can be played.").arg(QFileInfo(folder).fileName()));
}

} // namespace

bool MediaSource::isClipExtension(const QString &extension)
{
    return std::any_of(clipSuffixes.begin(), clipSuffixes.end(), [&](const char *s) {
        return extension.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
    });
}

std::unique_ptr<MediaSource> MediaSource::open(const QString &path)
{
    const QFileInfo file(path);
    // Readability is checked before isDir, so folders and files alike fail here with the same
    // one-line reason.
    if (const std::optional<QString> problem = FileIo::notReadable(path))
        throw CommandError(*problem);
    if (file.isDir())
        return openFolder(file.absoluteFilePath());
    const QString absolute = file.absoluteFilePath();
    if (hasSuffix(absolute, {"tga"}))
        return openTga(absolute);
    if (hasSuffix(absolute, {"sws", "eif"}))
        return std::make_unique<StoreSource>(absolute);
    if (hasSuffix(absolute, {"png", "jpg", "jpeg"}))
        return std::make_unique<ClipSource>(absolute, QStringLiteral("still"));
    // Suffix checks ignore case. Any suffix not matched above, an unknown one included, is handed
    // to ClipSource as a clip.
    return std::make_unique<ClipSource>(absolute, QStringLiteral("mov"));
}

void MediaSource::readFrameAs(int64_t index, PixelOrder order, uint8_t *dst)
{
    const SourceInfo &source = info();
    // readFrame writes 4 bytes per pixel whatever the order. So dst must hold width × height × 4
    // bytes even when `order` packs fewer.
    readFrame(index, dst, int64_t(source.width) * 4);
    reorderPixels(dst, source.width, source.height, order);
}
