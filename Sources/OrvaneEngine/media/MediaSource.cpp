#include "MediaSource.h"

#include "core/CommandError.h"
#include "media/ClipSource.h"
#include "media/StoreSource.h"
#include "media/TgaSequenceSource.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

struct TgaRun
{
    QStringList frames; // in number order
    QString name;
};

bool isTga(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".tga"), Qt::CaseInsensitive);
}

QStringList visibleFiles(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
    QCollator natural;
    natural.setNumericMode(true);
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        return natural.compare(a, b) < 0;
    });
    return names;
}

// TGA files of one folder grouped into numbered runs: files whose names end in digits before ".tga"
// share a run when their prefix, digit count and extension agree. A run of one is a lone TGA.
QList<TgaRun> tgaRuns(const QString &folder)
{
    static const QRegularExpression numbered(QStringLiteral("^(.*?)(\\d+)\\.([tT][gG][aA])$"));
    QList<TgaRun> runs;
    QHash<QString, qsizetype> byKey;
    QHash<QString, QList<std::pair<qint64, QString>>> members;
    const QDir dir(folder);
    for (const QString &name : visibleFiles(folder)) {
        if (!isTga(name) || name.startsWith(QLatin1Char('.')))
            continue;
        const QRegularExpressionMatch m = numbered.match(name);
        if (!m.hasMatch()) {
            runs.append({{dir.filePath(name)}, name});
            continue;
        }
        const QString key = m.captured(1) + QLatin1Char('\x1f') + QString::number(m.captured(2).size())
                            + QLatin1Char('\x1f') + m.captured(3).toLower();
        if (!byKey.contains(key)) {
            byKey.insert(key, runs.size());
            QString base = m.captured(1);
            while (!base.isEmpty() && QStringLiteral("_-. ").contains(base.back()))
                base.chop(1);
            runs.append({{}, base.isEmpty() ? QFileInfo(folder).fileName() : base});
        }
        members[key].append({m.captured(2).toLongLong(), dir.filePath(name)});
    }
    for (auto it = members.begin(); it != members.end(); ++it) {
        auto &list = it.value();
        std::stable_sort(
            list.begin(), list.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        TgaRun &run = runs[byKey.value(it.key())];
        for (const auto &member : list)
            run.frames.append(member.second);
        if (run.frames.size() == 1)
            run.name = QFileInfo(run.frames.first()).fileName();
    }
    return runs;
}

std::unique_ptr<MediaSource> openTga(const QString &path)
{
    const QFileInfo file(path);
    const QString absolute = file.absoluteFilePath();
    for (const TgaRun &run : tgaRuns(file.absolutePath())) {
        if (run.frames.contains(absolute))
            return std::make_unique<TgaSequenceSource>(run.frames, run.name);
    }
    return std::make_unique<TgaSequenceSource>(QStringList {absolute}, file.fileName());
}

bool hasSuffix(const QString &name, std::initializer_list<const char *> suffixes)
{
    const QString suffix = QFileInfo(name).suffix();
    return std::any_of(suffixes.begin(), suffixes.end(), [&](const char *s) {
        return suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
    });
}

// A folder plays its longest TGA sequence, else its first TGA, else its first SWS clip, else its first
// EIF clip, else its first movie file.
std::unique_ptr<MediaSource> openFolder(const QString &folder)
{
    const QList<TgaRun> runs = tgaRuns(folder);
    if (!runs.isEmpty()) {
        const auto longest = std::max_element(runs.begin(), runs.end(), [](const TgaRun &a, const TgaRun &b) {
            return a.frames.size() < b.frames.size();
        });
        return std::make_unique<TgaSequenceSource>(longest->frames, longest->name);
    }
    const QStringList names = visibleFiles(folder);
    const QDir dir(folder);
    for (const auto &suffixes : {std::initializer_list<const char *> {"sws"},
                                 std::initializer_list<const char *> {"eif"},
                                 std::initializer_list<const char *> {"mov", "mp4", "m4v", "mxf"}}) {
        for (const QString &name : names) {
            if (!name.startsWith(QLatin1Char('.')) && hasSuffix(name, suffixes))
                return MediaSource::open(dir.filePath(name));
        }
    }
    throw CommandError(QStringLiteral("Nothing in %1 can be played.").arg(QFileInfo(folder).fileName()));
}

} // namespace

std::unique_ptr<MediaSource> MediaSource::open(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists()) {
        const QString name = file.fileName().isEmpty() ? path : file.fileName();
        throw CommandError(QStringLiteral("Could not read %1: No such file or directory.").arg(name));
    }
    if (file.isDir())
        return openFolder(file.absoluteFilePath());
    const QString absolute = file.absoluteFilePath();
    if (hasSuffix(absolute, {"tga"}))
        return openTga(absolute);
    if (hasSuffix(absolute, {"sws", "eif"}))
        return std::make_unique<StoreSource>(absolute);
    if (hasSuffix(absolute, {"png", "jpg", "jpeg"}))
        return std::make_unique<ClipSource>(absolute, QStringLiteral("still"));
    return std::make_unique<ClipSource>(absolute, QStringLiteral("mov"));
}
