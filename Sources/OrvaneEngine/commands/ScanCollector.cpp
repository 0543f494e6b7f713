#include "ScanCollector.h"

#include "Orvane/engine/SequenceRule.h"
#include "Orvane/engine/Timecode.h"
#include "core/CommandError.h"
#include "core/Diagnostics.h"
#include "media/MediaSource.h"
#include "media/PathCheck.h"
#include "media/StoreReader.h"
#include "media/TgaReader.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {
QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

bool isStillExtension(const QString &extension)
{
    return extension == QLatin1String("png") || extension == QLatin1String("jpg")
           || extension == QLatin1String("jpeg");
}

bool isStoreExtension(const QString &extension)
{
    return extension == QLatin1String("sws") || extension == QLatin1String("eif");
}

// Whether a file of this name would be looked at as a source inside a folder.
bool isSourceName(const QString &name)
{
    const QString extension = extensionOf(name);
    return SequenceRule::isTga(name) || MediaSource::isClipExtension(extension) || isStillExtension(extension)
           || isStoreExtension(extension);
}

// Says "sound" only when the file still holds some: a clip cut short among its frames has lost it.
QString storeDetail(const StoreReader &reader)
{
    const StoreHeader &header = reader.header();
    QString detail = header.kind == StoreHeader::Kind::sws ? QStringLiteral("SWS") : QStringLiteral("EIF");
    detail += u' '
              + (header.standard.isEmpty() ? QStringLiteral("%1×%2").arg(header.width).arg(header.height)
                                           : header.standard);
    if (header.hasKey)
        detail += QStringLiteral(" · key");
    if (reader.hasSound())
        detail += QStringLiteral(" · sound");
    return detail;
}

// What a clip or still holds; opening reads headers only, no pictures.
SourceInfo clipInfo(const QString &path)
{
    return MediaSource::open(path)->info();
}

QString tgaDetail(const TgaInfo &info)
{
    return QStringLiteral("TGA %1×%2 %3-bit").arg(info.width).arg(info.height).arg(info.bitsPerPixel);
}
} // namespace

void ScanCollector::skip(const QString &path, const QString &reason)
{
    Diagnostics::note(QStringLiteral("scan skipped %1: %2").arg(path, reason));
    if (m_firstReason.isEmpty())
        m_firstReason = reason;
    // Keyed by the reason too: a name that is not valid UTF-8 is shown with \xHH, which a real name
    // may spell as well, and neither may hide the other.
    const QString key = path + QChar(0) + reason;
    if (!m_skippedPaths.contains(key)) {
        m_skippedPaths.insert(key);
        m_skipped.append({path, reason});
    }
}

const FolderListing &ScanCollector::listing(const QString &folder)
{
    auto it = m_listings.find(folder);
    if (it == m_listings.end())
        it = m_listings.insert(folder, FolderListing::read(folder));
    return *it;
}

bool ScanCollector::append(Item item)
{
    // The same source met twice (a folder and a file inside it) keeps its first place.
    if (m_ids.contains(item.id))
        return true;
    m_ids.insert(item.id);
    m_items.append(std::move(item));
    return true;
}

bool ScanCollector::add(const QString &path)
{
    const QString clean = cleanAbsolute(path);
    if (const std::optional<QString> mistaken = PathCheck::mistakenName(clean)) {
        skip(clean, *mistaken);
        return false;
    }
    const QFileInfo info(clean);
    if (!info.exists()) {
        skip(clean,
             PathCheck::link(clean) != PathCheck::Link::fine
                 ? PathCheck::unreachable(clean, 0)
                 : QStringLiteral("%1 is not there any more.").arg(info.fileName()));
        return false;
    }
    if (info.isDir())
        return addFolder(clean);
    if (SequenceRule::isHidden(info.fileName()))
        return false;
    return addFile(clean);
}

bool ScanCollector::addFile(const QString &path)
{
    const QFileInfo info(path);
    if (SequenceRule::isTga(info.fileName()))
        return addTga(info.path(), info.fileName());
    return addOther(path);
}

bool ScanCollector::addFolder(const QString &path)
{
    // A link that leads back up the tree is walked once.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (m_visitedFolders.contains(canonical))
        return false;
    m_visitedFolders.insert(canonical);

    // A copy: walking sub-folders adds listings and may move the stored ones.
    const FolderListing contents = listing(path);
    if (!contents.readable) {
        skip(path, QStringLiteral("%1 could not be read.").arg(QFileInfo(path).fileName()));
        return false;
    }

    // Sequences stand in the folder's order at their first frame; their other frames take no place.
    const SequenceRule::Grouping grouping = SequenceRule::group(contents.files);
    QHash<QString, const SequenceRule::Sequence *> sequenceAtFirst;
    QSet<QString> members;
    for (const SequenceRule::Sequence &sequence : grouping.sequences) {
        sequenceAtFirst.insert(sequence.first(), &sequence);
        for (const QString &frame : sequence.frames)
            members.insert(frame);
    }
    struct Entry
    {
        QString name;
        bool folder;
        QString unusable; // the reason, for an entry that is there but cannot be used
    };
    QList<Entry> entries;
    for (const QString &name : contents.files) {
        if (!members.contains(name) || sequenceAtFirst.contains(name))
            entries.append({name, false, {}});
    }
    for (const QString &name : contents.folders)
        entries.append({name, true, {}});
    // What cannot be used is told where it might have been a source: a folder, or a file of a
    // source's kind.
    for (const FolderListing::Unusable &entry : contents.unusable) {
        if (entry.folder || isSourceName(entry.name))
            entries.append({entry.name, false, entry.reason});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return SequenceRule::naturalLess(a.name, b.name);
    });

    const QString folderName = QFileInfo(path).fileName();
    bool any = false;
    for (const Entry &entry : entries) {
        const QString full = joinPath(path, entry.name);
        if (!entry.unusable.isEmpty()) {
            skip(full, entry.unusable);
        } else if (entry.folder) {
            any = addFolder(full) || any;
        } else if (const auto *sequence = sequenceAtFirst.value(entry.name)) {
            any = addSequenceItem(path, sequence->frames, SequenceRule::displayName(*sequence, folderName))
                  || any;
        } else if (SequenceRule::isTga(entry.name)) {
            any = addTga(path, entry.name) || any;
        } else if (isSourceName(entry.name)) {
            // Other kinds of files in a folder are passed over quietly; only sources are looked at.
            any = addOther(full) || any;
        }
    }
    return any;
}

bool ScanCollector::addTga(const QString &folder, const QString &name)
{
    const std::optional<SequenceRule::Sequence> sequence
        = SequenceRule::sequenceOf(name, listing(folder).files);
    if (sequence)
        return addSequenceItem(
            folder, sequence->frames, SequenceRule::displayName(*sequence, QFileInfo(folder).fileName()));

    const QString path = joinPath(folder, name);
    try {
        const TgaInfo info = TgaReader::readHeader(path);
        return append(Item {
            path, Item::Kind::still, name, path, tgaDetail(info), 1, 0.0, 1, QStringLiteral("still"), false});
    } catch (const CommandError &error) {
        skip(path, error.text());
        return false;
    }
}

bool ScanCollector::addSequenceItem(const QString &folder,
                                    const QStringList &frames,
                                    const QString &displayName)
{
    // One header stands for the whole run: reading every frame would make large sequences slow.
    const QString first = joinPath(folder, frames.constFirst());
    if (m_ids.contains(first))
        return true;
    try {
        const TgaInfo info = TgaReader::readHeader(first);
        const qint64 count = frames.size();
        return append(Item {first,
                            Item::Kind::sequence,
                            displayName,
                            first,
                            tgaDetail(info),
                            count,
                            25.0,
                            count,
                            Timecode::text(count, 25.0),
                            false});
    } catch (const CommandError &error) {
        skip(first, error.text());
        return false;
    }
}

bool ScanCollector::addOther(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString extension = extensionOf(name);
    if (!MediaSource::isClipExtension(extension) && !isStillExtension(extension)
        && !isStoreExtension(extension)) {
        skip(path, QStringLiteral("%1 is not a clip, still, TGA, SWS or EIF file.").arg(name));
        return false;
    }
    if (m_ids.contains(path))
        return true;
    try {
        Item item;
        item.id = path;
        item.path = path;
        item.name = name;
        item.fileCount = 1;
        if (isStoreExtension(extension)) {
            StoreReader reader(path);
            const StoreHeader &header = reader.header();
            item.kind = header.kind == StoreHeader::Kind::sws ? Item::Kind::sws : Item::Kind::eif;
            item.frames = reader.frames();
            item.fps = header.rateDen > 0 ? double(header.rateNum) / header.rateDen : 25.0;
            item.hasAudio = reader.hasSound();
            item.detail = storeDetail(reader);
        } else {
            const SourceInfo info = clipInfo(path);
            item.detail = info.detail;
            item.kind = isStillExtension(extension) ? Item::Kind::still : Item::Kind::clip;
            item.hasAudio = item.kind == Item::Kind::clip && info.hasAudio;
            item.frames = info.frames;
            item.fps = info.fps();
        }
        if (item.kind == Item::Kind::still) {
            item.frames = 1;
            item.fps = 0.0;
            item.duration = QStringLiteral("still");
        } else {
            if (item.frames < 1)
                throw CommandError(QStringLiteral("%1 holds no frames.").arg(name));
            item.duration = Timecode::text(item.frames, item.fps);
        }
        return append(std::move(item));
    } catch (const CommandError &error) {
        skip(path, error.text());
        return false;
    }
}
