/*
 * Builds a temporary folder holding three copied TGA frames with a zero-filled "._" file beside
 * each, asks the engine to scan it, and checks that exactly one item with three files comes back.
 * The folder is made only when the first frame of the test media exists, and a guard object
 * removes it when that block ends, whether the scan returned or threw. The failure texts go both
 * to the report, under the group line, and back to the battery.
 */
#include "SidecarCheck.h"
#include "Report.h"

#include "Orvane/engine/Engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace {

// Used both for the frames copied and for the file count the single item must have.
constexpr int frameCount = 3;
constexpr qsizetype sidecarBytes = 4096;

// Removes the work folder when the check lets go of it, on every road out.
class RemovedAtEnd
{
public:
    explicit RemovedAtEnd(QString path)
        : m_path(std::move(path))
    { }
    // Runs when the if block ends, after the try/catch, so a scan that threw still leaves no
    // folder behind.
    ~RemovedAtEnd() { QDir(m_path).removeRecursively(); }
    RemovedAtEnd(const RemovedAtEnd &) = delete;
    RemovedAtEnd &operator=(const RemovedAtEnd &) = delete;

private:
    QString m_path;
};

// numbered("SIDE%04d.tga", 2), for example, gives "SIDE0002.tga".
QString numbered(const char *pattern, int n)
{
    return QString::asprintf(pattern, n);
}

// Every step's failure is ignored: what the folder ends up holding is judged through the scan.
void prepare(const QString &work, const QString &media)
{
    QDir().mkpath(work);
    for (int n = 1; n <= frameCount; ++n) {
        const QString frame = numbered("SIDE%04d.tga", n);
        // Frames are renamed SIDE0001.tga to SIDE0003.tga, and each gets a sidecar named "._" plus
        // the frame's name, e.g. "._SIDE0001.tga".
        QFile::copy(media + numbered("WIPE_A%04d.tga", n), work + QLatin1Char('/') + frame);
        QFile sidecar(work + QStringLiteral("/._") + frame);
        if (sidecar.open(QIODevice::WriteOnly))
            sidecar.write(QByteArray(sidecarBytes, '\0'));
    }
}

} // namespace

QString SidecarCheck::workFolder()
{
    return QDir::tempPath() + QStringLiteral("/orvane-sidecar-")
           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<QStringList> SidecarCheck::run(Engine &engine, Report &report, QString folder)
{
    QStringList failures;
    const QString work = workFolder();
    const QString media = folder + QStringLiteral("/testmedia/");
    if (QFileInfo::exists(media + QStringLiteral("WIPE_A0001.tga"))) {
        const RemovedAtEnd removal(work);
        prepare(work, media);
        try {
            const QStringList paths {work};
            const ScanResult scan = co_await engine.scan(paths, QString());
            QStringList names;
            for (const Item &item : scan.items)
                names << item.name;
            // Sorted so the failure text does not depend on the order in which the engine lists
            // its items.
            std::sort(names.begin(), names.end());
            // Any count other than one is a failure, e.g. the frames and sidecars scanned as two
            // rows give "2 items from one sequence: " and both names.
            if (scan.items.size() == 1) {
                if (scan.items.first().fileCount != frameCount)
                    failures << QStringLiteral("sequence has %1 files, expected 3")
                                    .arg(scan.items.first().fileCount);
            } else {
                failures << QStringLiteral("%1 items from one sequence: ").arg(scan.items.size())
                                + Report::listForm(names);
            }
        } catch (...) {
            failures << QStringLiteral("scan threw");
        }
    }
    report.group(QStringLiteral("sidecars"),
                 failures.isEmpty() ? QStringLiteral("a folder with ._ files scans as one sequence")
                                    : QStringLiteral("WRONG"));
    report.details(failures);
    co_return failures;
}
