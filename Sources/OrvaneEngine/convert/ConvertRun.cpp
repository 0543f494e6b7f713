#include "ConvertRun.h"

#include "ConvertJob.h"
#include "FramePipeline.h"
#include "LeftoverRecovery.h"
#include "PartialOutput.h"
#include "RowConversion.h"
#include "RunLog.h"
#include "core/CommandError.h"
#include "core/EventSink.h"
#include "core/PausePoint.h"
#include "media/PathCheck.h"

#include "Orvane/engine/FrameCount.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

QString plural(qsizetype n, const char *word)
{
    return QStringLiteral("%1 %2%3")
        .arg(n)
        .arg(QLatin1String(word))
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

// Decimal units, one decimal place from megabytes up ("8.3 MB", "2.1 GB").
QString byteCount(int64_t bytes)
{
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg((bytes + 500) / 1000);
    static const char *units[] = {"MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1e6;
    int unit = 0;
    while (value >= 1000.0 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

// One line, no closing full stop (the callers add their own).
QString oneLine(QString text)
{
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    return text.isEmpty() ? QStringLiteral("the conversion failed") : text;
}

// Whether replacing the existing output at `existing` (a canonical path) would destroy `source`: the
// same file, or a folder holding it (a sequence converted into the folder its frames live in).
bool replacesSource(const QString &existing, const QString &source)
{
    const QString src = QFileInfo(source).canonicalFilePath();
    return !src.isEmpty() && (src == existing || src.startsWith(existing + u'/'));
}

void makeDestination(const QString &dest)
{
    if (const auto shown = PathCheck::withLoneSurrogates(dest))
        throw CommandError(
            QStringLiteral("Could not create the destination %1: its name is not valid UTF-8.").arg(*shown));
    if (const auto broken = PathCheck::brokenLinkOnTheWay(dest)) {
        const QString phrase = PathCheck::linkPhrase(broken->link);
        throw CommandError(
            broken->itself ? QStringLiteral("Could not create the destination %1: it %2.").arg(dest, phrase)
                           : QStringLiteral("Could not create the destination %1: %2 %3.")
                                 .arg(dest, broken->path, phrase));
    }
    std::error_code ec;
    std::filesystem::create_directories(dest.toStdString(), ec);
    if (ec)
        throw CommandError(QStringLiteral("Could not create the destination %1: %2.")
                               .arg(dest, QString::fromLocal8Bit(ec.message().c_str())));
    if (!QFileInfo(dest).isDir())
        throw CommandError(
            QStringLiteral("Could not create the destination %1: it is a file, not a folder.").arg(dest));
}

class Run
{
public:
    Run(const ConvertJob &job, EventSink &events, const std::atomic<bool> &cancelled)
        : m_job(job)
        , m_events(events)
        , m_cancelled(cancelled)
        , m_log(events, job.dest, job.describe())
    { }

    // Puts right what dead runs left in the destination first, each thing said in the log and to the
    // window the moment it is done.
    QJsonObject execute()
    {
        LeftoverRecovery::recoverIn(m_job.dest, [this](const QString &line) { m_log.say(line); });
        const qsizetype total = m_job.rows.size();
        progress(0, total);
        m_log.say(QStringLiteral("Converting %1 to %2…").arg(plural(total, "item"), m_job.format.rawValue()));
        bool stopped = false;
        for (qsizetype i = 0; i < total; ++i) {
            if (m_cancelled.load()) {
                stopped = true;
                break;
            }
            const std::optional<QString> line = convertRow(m_job.rows[i]);
            if (!line) {
                stopped = true;
                break;
            }
            progress(i + 1, total);
            m_log.say(*line);
        }
        if (stopped)
            m_log.say(QStringLiteral("Stopped. %1 written.").arg(m_converted));
        else
            m_log.note(QStringLiteral("Finished: %1 written, %2 failed.").arg(m_converted).arg(m_failed));
        if (!m_log.finish())
            m_problems.append(
                QStringLiteral("The conversion log could not be written into %1.").arg(m_job.dest));
        QJsonObject result {{QStringLiteral("converted"), m_converted},
                            {QStringLiteral("failed"), m_failed},
                            {QStringLiteral("cancelled"), stopped}};
        if (!stopped)
            result.insert(QStringLiteral("problems"), QJsonArray::fromStringList(m_problems));
        return result;
    }

private:
    void progress(qsizetype done, qsizetype total)
    {
        m_events.emitEvent({{QStringLiteral("event"), QStringLiteral("progress")},
                            {QStringLiteral("done"), qint64(done)},
                            {QStringLiteral("total"), qint64(total)}});
    }

    void item(const ConvertRow &row, const QString &status, QJsonObject extra = {})
    {
        extra.insert(QStringLiteral("event"), QStringLiteral("item"));
        extra.insert(QStringLiteral("id"), row.id);
        extra.insert(QStringLiteral("status"), status);
        m_events.emitEvent(extra);
    }

    // Returns the row's log line.
    QString failRow(const ConvertRow &row, const QString &reason)
    {
        ++m_failed;
        item(row, QStringLiteral("error"), {{QStringLiteral("message"), reason}});
        const QString line = QStringLiteral("Could not convert %1: %2.").arg(row.name, reason);
        m_problems.append(line);
        return line;
    }

    // Returns the row's log line, or nothing when the run was cancelled during the row.
    std::optional<QString> convertRow(const ConvertRow &row)
    {
        item(row, QStringLiteral("converting"));
        const QString name = m_job.outputName(row);
        if (name.isEmpty())
            return failRow(row, QStringLiteral("needs a name"));
        // Names compare as a case-insensitive destination would; only written outputs count.
        const QString key = name.toCaseFolded();
        if (m_names.contains(key))
            return failRow(row,
                           QStringLiteral("duplicate: %1 is already written by an earlier row").arg(name));

        const bool folder = m_job.writesFolder();
        // Only an output that exists already can be replaced. Any source of the job counts, not only
        // the row's own: a later row must still find its source.
        const QString existing = QFileInfo(m_job.dest + u'/' + name).canonicalFilePath();
        if (!existing.isEmpty()) {
            if (replacesSource(existing, row.path))
                return failRow(row, QStringLiteral("%1 would replace its own source").arg(name));
            for (const ConvertRow &other : m_job.rows) {
                if (replacesSource(existing, other.path))
                    return failRow(row,
                                   QStringLiteral("%1 would replace the source %2").arg(name, other.name));
            }
        }
        try {
            // What the output would not have written itself is never replaced: the row fails before
            // anything is written. What stands at the name now is the one thing it may replace.
            PartialOutput output(m_job.dest, name, m_job.format);
            const RowConversion::Result result = convertWatched(row, name, output);
            const bool replaced = output.commit();
            m_names.insert(key);
            ++m_converted;
            const QString frameText = FrameCount::text(result.frames);
            QString detail = frameText;
            if (!folder)
                detail += QStringLiteral(" · ") + byteCount(QFileInfo(output.finalPath()).size());
            item(row,
                 QStringLiteral("done"),
                 {{QStringLiteral("path"), output.finalPath()},
                  {QStringLiteral("detail"), detail},
                  {QStringLiteral("isFolder"), folder}});
            if (replaced)
                m_log.note(QStringLiteral("Replaced the existing %1.").arg(name));
            if (!output.keptNote().isEmpty())
                m_log.say(output.keptNote());
            return QStringLiteral("Wrote %1 (%2).").arg(folder ? name + u'/' : name, frameText);
        } catch (const ConversionCancelled &) {
            item(row, QStringLiteral("cancelled"));
            m_log.note(
                QStringLiteral("Cancelled while writing %1; the partial output was removed.").arg(name));
            return std::nullopt;
        } catch (const CommandError &error) {
            return failRow(row, oneLine(error.text()));
        } catch (const std::bad_alloc &) {
            return failRow(row, QStringLiteral("out of memory"));
        } catch (const std::exception &error) {
            return failRow(row, oneLine(QString::fromLocal8Bit(error.what())));
        }
    }

    // Converts the row into the output's temporary while its destination is looked at about twice a
    // second: a destination moved, renamed or removed stops the row within a second or so, with the
    // same reason for every format, instead of writing on into a folder nobody can reach.
    RowConversion::Result
    convertWatched(const ConvertRow &row, const QString &name, const PartialOutput &output)
    {
        std::atomic<bool> stop {false};
        std::optional<QString> lost;
        std::mutex mutex;
        std::condition_variable wake;
        bool finished = false;
        // By the clock, not by counting wake-ups: an engine held still (stopped, or starved on a busy
        // machine) looks at its destination the moment it goes on, once the time to look has come. The
        // first look is due half a second after the row begins, however late the watch itself starts.
        auto nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        std::thread watch([&] {
            PausePoint::at("watch-begins");
            std::unique_lock lock(mutex);
            while (!finished) {
                wake.wait_for(lock, std::chrono::milliseconds(20));
                if (m_cancelled.load())
                    stop = true;
                if (lost || std::chrono::steady_clock::now() < nextLook)
                    continue;
                if ((lost = output.destinationLost()))
                    stop = true;
                nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            }
        });
        const auto joinWatch = [&] {
            {
                std::lock_guard lock(mutex);
                finished = true;
            }
            wake.notify_all();
            watch.join();
        };
        try {
            const RowConversion::Result result
                = RowConversion::run(m_job, row, name, output.outputFd(), stop);
            joinWatch();
            if (m_cancelled.load())
                throw ConversionCancelled();
            if (stop.load() && lost)
                throw CommandError(*lost);
            return result;
        } catch (...) {
            if (watch.joinable())
                joinWatch();
            // Whatever failed in a folder that went away failed because it went.
            if (!m_cancelled.load() && (lost || (lost = output.destinationLost())))
                throw CommandError(*lost);
            throw;
        }
    }

    const ConvertJob &m_job;
    EventSink &m_events;
    const std::atomic<bool> &m_cancelled;
    RunLog m_log;
    QSet<QString> m_names;
    QStringList m_problems;
    int m_converted = 0;
    int m_failed = 0;
};

} // namespace

QJsonObject runConvert(const QJsonObject &args, EventSink &events, const std::atomic<bool> &cancelled)
{
    const ConvertJob job = ConvertJob::fromArgs(args);
    if (job.rows.isEmpty())
        return QJsonObject {{QStringLiteral("converted"), 0}, {QStringLiteral("failed"), 0}};
    makeDestination(job.dest);
    return Run(job, events, cancelled).execute();
}
