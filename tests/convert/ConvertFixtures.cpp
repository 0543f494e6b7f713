/*
 * Builds the shared test media and helpers that the convert tests rely on. RecordingSink keeps
 * every event under a mutex and passes each one to an optional callback, and readers get copies.
 * The ConvertFixtures functions run the ffmpeg tool as a child process. folder() makes the short
 * media once per program in a temporary directory, and path() and longClip() build on it.
 * damageNamedIn() turns the frame lists in a damaged row's message into sets of numbers.
 */
#include "ConvertFixtures.h"
#include "TestWait.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

void RecordingSink::emitEvent(const QJsonObject &event)
{
    // The callback is copied under the lock and run after the lock is released, so a callback that
    // calls events() or itemsOf() does not take the non-recursive mutex twice.
    std::function<void(const QJsonObject &)> callback;
    {
        std::lock_guard lock(m_mutex);
        m_events.append(event);
        callback = onEvent;
    }
    if (callback)
        callback(event);
}

QList<QJsonObject> RecordingSink::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

QList<QJsonObject> RecordingSink::itemsOf(const QString &id) const
{
    QList<QJsonObject> items;
    for (const QJsonObject &event : events())
        if (event["event"] == "item" && event["id"] == id)
            items.append(event);
    return items;
}

namespace ConvertFixtures {

QString ffmpeg(const QStringList &arguments)
{
    QProcess process;
    // Merging stderr into stdout lets readAll() collect the tool's error text. Reading stdin from
    // the null device, together with -nostdin, keeps the tool from waiting for input.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ffmpeg"),
                  QStringList {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + arguments);
    // A timeout, a crash or a nonzero exit each count as failure, and the captured output plus the
    // process error string becomes the returned message.
    if (!process.waitForFinished(TestWait::hangMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QString::fromUtf8(process.readAll()) + process.errorString();
    return {};
}

QString toolReports(const QString &path, const QString &level)
{
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    // Decoding to the null muxer reads every picture without writing a file. The exit status is
    // not checked; only the trimmed stderr is returned.
    tool.start("ffmpeg", {"-nostdin", "-v", level, "-i", path, "-f", "null", "-"});
    tool.waitForFinished(TestWait::hangMs);
    return QString::fromUtf8(tool.readAllStandardError()).trimmed();
}

QString damagedName(const QString &healthy)
{
    const qsizetype dot = healthy.lastIndexOf(u'.');
    return healthy.left(dot) + QStringLiteral("_DAMAGED") + healthy.mid(dot);
}

namespace {

QString makeFixtures(const QString &dir)
{
    // Each step runs only while the earlier ones succeeded, so the first failure's text is
    // returned and the later media are skipped. For keyed.mov, 0.16 s at 25 fps gives 4 frames.
    QString error
        = ffmpeg({"-f",
                  "lavfi",
                  "-i",
                  "testsrc2=s=48x36:r=25:d=0.16,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='60+3*X'",
                  "-f",
                  "lavfi",
                  "-i",
                  "aevalsrc=0.5*sin(2*PI*1000*t)|0.4*sin(2*PI*660*t):s=48000:d=0.16",
                  "-c:v",
                  "prores_ks",
                  "-profile:v",
                  "4444",
                  "-pix_fmt",
                  "yuva444p10le",
                  "-alpha_bits",
                  "8",
                  "-c:a",
                  "pcm_s16le",
                  "-shortest",
                  dir + "/keyed.mov"});
    if (error.isEmpty())
        error = ffmpeg({"-f", "lavfi", "-i", "smptebars=s=40x30", "-frames:v", "1", dir + "/plain.png"});
    if (error.isEmpty())
        error = ffmpeg({"-f",
                        "lavfi",
                        "-i",
                        "testsrc2=s=24x18:r=25,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='8*X'",
                        "-frames:v",
                        "3",
                        "-pix_fmt",
                        "bgra",
                        "-c:v",
                        "targa",
                        "-start_number",
                        "1",
                        dir + "/WIPE_A%04d.tga"});
    return error;
}

} // namespace

QString folder()
{
    // These are function-local statics, so the directory and the media are made on the first call
    // only and the directory lives until the program exits. A failure aborts the whole test
    // program through qFatal.
    static QTemporaryDir dir;
    static const QString error = makeFixtures(dir.path());
    if (!error.isEmpty())
        qFatal("could not make the test media: %s", qPrintable(error));
    return dir.path();
}

QString path(const QString &name)
{
    return folder() + u'/' + name;
}

QString longClip()
{
    // path() calls folder() first, so the short media exist before the long clip is written beside
    // them. 6 s at 50 fps gives 300 frames.
    static const QString clip = path(QStringLiteral("long.mov"));
    static const QString error = ffmpeg({"-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=s=160x90:r=50:d=6",
                                         "-c:v",
                                         "prores_ks",
                                         "-pix_fmt",
                                         "yuv422p10le",
                                         clip});
    if (!error.isEmpty())
        qFatal("could not make the long test clip: %s", qPrintable(error));
    return clip;
}

} // namespace ConvertFixtures

namespace {

// "3, 8 and 11–14 and 2 more" (a prefix such as "frames " already gone): 3, 8, 11, 12, 13, 14.
std::set<int> placesIn(QString text)
{
    // The trailing "and <n> more" names no frames, so it is dropped before splitting.
    text.remove(QRegularExpression(QStringLiteral(" and \\d+ more$")));
    std::set<int> frames;
    for (const QString &part : text.split(QRegularExpression(QStringLiteral(", | and ")))) {
        const QStringList ends = part.split(u'–');
        // A lone number gives a one-frame range, because the first and last ends are the same
        // part. A part that is not a number reads as 0 and adds nothing, so an empty capture
        // yields an empty set.
        for (int frame = ends.first().toInt(); frame > 0 && frame <= ends.last().toInt(); ++frame)
            frames.insert(frame);
    }
    return frames;
}

} // namespace

std::set<int> NamedDamage::all() const
{
    std::set<int> frames = damaged;
    frames.insert(dependent.begin(), dependent.end());
    return frames;
}

NamedDamage damageNamedIn(const QString &message)
{
    static const QRegularExpression whole(
        QStringLiteral("could not be (?:decoded|read) \\(frames? ([0-9–, and more]+?)"
                       "(?: (?:is|are) damaged; frames? ([0-9–, and more]+?) may depend on (?:it|them|a "
                       "damaged picture))?\\)"));
    static const QRegularExpression dependentOnly(QStringLiteral(
        "could not be decoded \\(frames? ([0-9–, and more]+?) may depend on a damaged picture\\)"));
    NamedDamage named;
    // The dependent-only form is tried first and fills only dependent. If neither pattern matches,
    // both sets stay empty.
    if (const QRegularExpressionMatch match = dependentOnly.match(message); match.hasMatch()) {
        named.dependent = placesIn(match.captured(1));
    } else if (const QRegularExpressionMatch match = whole.match(message); match.hasMatch()) {
        named.damaged = placesIn(match.captured(1));
        named.dependent = placesIn(match.captured(2));
    }
    return named;
}

QStringList entriesOf(const QString &folder)
{
    QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}
