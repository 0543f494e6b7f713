// The window's thread during a conversion run of many rows: what the run's engine events cost the batch
// model alone, with the window's table model bound to it and in the whole batch window (offscreen, not
// shown, in a main window with the application's menu bar, the active window), writing into the
// destination and beside the sources; what a run costs whose outputs land in the watched destination,
// through the window's services (folder, watcher and pruning) with the table and in the whole window;
// and what files copied one by one into the watched destination cost the whole window while no run
// converts.
//
// Usage: orvane-run-events-benchmark [--rows <n>,<n>,…] [--pace <ms>] [--files <n>] [--copy-pace <ms>]
// [--only <text>] [--real-engine <folder>] (default 500,5000 rows, 5 ms, 200 files, 50 ms)
// For each row count it adds that many sources (empty files in a
// temporary folder), numbers them as Kahuna SWS clips and converts them once. The engine is a stand-in, this
// same program started with
// "--engine <folder>": it answers at once and reports every row's start and end (two "item" events and
// one "progress" event a row) as fast as the window reads them, so that what is measured is the window's
// own work. For the watched destination it lands each row's output in the destination as the engine
// does (made in a private folder there, then moved to its name), one row every <pace> milliseconds, as a
// run of short clips does, and answers the window's other requests while it converts. Prints, per row
// count and setting, the main thread's CPU time from Convert to the run's end (for the watched
// destination, until what the run's end started has settled) and its time per row; the rows' ratio
// beside it says how much of that grows with the list (1.0: each row costs the same in a long list as in
// a short one). For the copying, another thread writes <files> files into the destination, one every
// <copy-pace> milliseconds, and the time runs until 0.3 s after the last; it is given per file.
// --only runs the settings whose name holds the text.
// --real-engine <folder> (a build's bin/Resources) runs the watched-destination settings with that real
// engine instead: every source is a one-frame 64×36 clip, converted to QuickTime MOV under its own name, so
// that thousands of rows land small outputs at the engine's own pace (its name checks are not counted).
#include "Orvane/app/CommandRegistry.h"
#include "Orvane/app/MenuBarBuilder.h"
#include "Orvane/app/PlayerInbox.h"
#include "Orvane/app/ShellActions.h"
#include "Orvane/app/Support.h"
#include "Orvane/app/Updater.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/batch/model/ConversionServices.h"
#include "Orvane/batch/model/ItemTableModel.h"
#include "Orvane/batch/view/ConversionView.h"
#include "Orvane/engine/Layout.h"
#include "Orvane/platform/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// ---- The stand-in engine --------------------------------------------------------------------------------

// Set in the stand-in's environment when it lands outputs: the pause after each row, in microseconds.
constexpr const char *paceVariable = "ORVANE_RUN_EVENTS_PACE_US";
// Set in the stand-in's environment: a file it appends one line to for each validate request.
constexpr const char *requestLogVariable = "ORVANE_RUN_EVENTS_REQUESTS";

// The stand-in's output: replies and events from two threads, a line at a time.
class Output
{
public:
    void write(const QJsonObject &object)
    {
        std::string line = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
        line += '\n';
        std::lock_guard lock(m_mutex);
        m_pending += line;
        if (m_pending.size() > (1 << 16))
            flushLocked();
    }
    void flush()
    {
        std::lock_guard lock(m_mutex);
        flushLocked();
    }

private:
    void flushLocked()
    {
        std::fwrite(m_pending.data(), 1, m_pending.size(), stdout);
        std::fflush(stdout);
        m_pending.clear();
    }
    std::mutex m_mutex;
    std::string m_pending;
};

void reply(Output &out, const QJsonValue &id, const QJsonObject &result)
{
    out.write({{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}, {QStringLiteral("result"), result}});
}

QJsonObject scanned(const QJsonObject &args)
{
    QJsonArray items;
    for (const QJsonValue &path : args.value(QLatin1String("paths")).toArray()) {
        const QString source = path.toString();
        items.append(QJsonObject {{QStringLiteral("id"), source},
                                  {QStringLiteral("kind"), QStringLiteral("clip")},
                                  {QStringLiteral("name"), QFileInfo(source).fileName()},
                                  {QStringLiteral("path"), source},
                                  {QStringLiteral("detail"), QStringLiteral("1080i50")},
                                  {QStringLiteral("frames"), 10},
                                  {QStringLiteral("fps"), 25.0},
                                  {QStringLiteral("fileCount"), 1},
                                  {QStringLiteral("duration"), QStringLiteral("00:00:00:10")},
                                  {QStringLiteral("hasAudio"), false}});
    }
    return {{QStringLiteral("items"), items},
            {QStringLiteral("inputType"), QStringLiteral("mov_only")},
            {QStringLiteral("hasAudio"), false},
            {QStringLiteral("hasTgaSeq"), false}};
}

QJsonObject validated(const QJsonObject &args)
{
    const qsizetype entries = args.value(QLatin1String("entries")).toArray().size();
    if (const QByteArray log = qgetenv(requestLogVariable); !log.isEmpty()) {
        QFile file(QString::fromLocal8Bit(log));
        if (file.open(QIODevice::Append))
            file.write(QByteArray::number(entries) + '\n');
    }
    QJsonArray codes;
    for (qsizetype i = 0; i < entries; ++i)
        codes.append(QString());
    return {{QStringLiteral("codes"), codes},
            {QStringLiteral("problems"), QJsonArray()},
            {QStringLiteral("names"), QJsonArray()}};
}

// Writes every row's events, then the reply. With a pace, each row's output is first made in a private
// folder in the destination and then moved to its name, and the row's events go out before the pause.
void convert(Output &out, const QJsonValue &id, const QJsonObject &args, qint64 paceUs)
{
    const QJsonArray rows = args.value(QLatin1String("items")).toArray();
    const QString dest = args.value(QLatin1String("dest")).toString();
    const QString work = dest + QStringLiteral("/.orvane-work-stand-in");
    if (paceUs >= 0)
        QDir().mkpath(work);
    qsizetype done = 0;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QString rowId = row.value(QLatin1String("id")).toString();
        const QString event = QStringLiteral("item");
        const QString name = row.value(QLatin1String("number")).toString() + QStringLiteral(".SWS");
        out.write({{QStringLiteral("event"), event},
                   {QStringLiteral("id"), rowId},
                   {QStringLiteral("status"), QStringLiteral("converting")}});
        if (paceUs >= 0) {
            QFile(work + u'/' + name).open(QIODevice::WriteOnly);
            QFile::remove(dest + u'/' + name);
            QFile::rename(work + u'/' + name, dest + u'/' + name);
        }
        out.write({{QStringLiteral("event"), event},
                   {QStringLiteral("id"), rowId},
                   {QStringLiteral("status"), QStringLiteral("done")},
                   {QStringLiteral("path"), dest + u'/' + name},
                   {QStringLiteral("detail"), QStringLiteral("10 frames · 1 KB")},
                   {QStringLiteral("isFolder"), false}});
        out.write({{QStringLiteral("event"), QStringLiteral("progress")},
                   {QStringLiteral("done"), ++done},
                   {QStringLiteral("total"), rows.size()}});
        if (paceUs >= 0) {
            out.flush();
            std::this_thread::sleep_for(std::chrono::microseconds(paceUs));
        }
    }
    if (paceUs >= 0)
        QDir().rmdir(work);
    reply(out,
          id,
          {{QStringLiteral("converted"), done},
           {QStringLiteral("failed"), 0},
           {QStringLiteral("cancelled"), false}});
    out.flush();
}

// Answers requests as they come; a conversion runs beside them, as the engine's does.
int serve()
{
    bool paced = false;
    const qint64 paceUs = qEnvironmentVariableIntValue(paceVariable, &paced);
    Output out;
    std::thread running;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString cmd = request.value(QLatin1String("cmd")).toString();
        const QJsonValue id = request.value(QLatin1String("id"));
        const QJsonObject args = request.value(QLatin1String("args")).toObject();
        if (cmd == QLatin1String("scan")) {
            reply(out, id, scanned(args));
        } else if (cmd == QLatin1String("validate")) {
            reply(out, id, validated(args));
        } else if (cmd == QLatin1String("convert")) {
            if (running.joinable())
                running.join();
            running = std::thread(
                [&out, id, args, paceUs = paced ? paceUs : qint64(-1)] { convert(out, id, args, paceUs); });
        } else {
            reply(out, id, {});
        }
        out.flush();
    }
    if (running.joinable())
        running.join();
    return 0;
}

// ---- The window's side ----------------------------------------------------------------------------------

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop, sleeping while nothing happens, until quit or for ms milliseconds; whether it was
// quit.
bool runLoop(QEventLoop &loop, qint64 ms)
{
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    timer.start(int(ms));
    loop.exec();
    return !timedOut;
}

// Lets the event loop run for ms milliseconds.
void settle(qint64 ms)
{
    QEventLoop loop;
    runLoop(loop, ms);
}

QCoro::Task<> flagged(QCoro::Task<> task, std::shared_ptr<bool> ended, QPointer<QEventLoop> loop)
{
    co_await std::move(task);
    *ended = true;
    if (loop)
        loop->quit();
}

bool runToEnd(QCoro::Task<> task)
{
    auto ended = std::make_shared<bool>(false);
    QEventLoop loop;
    flagged(std::move(task), ended, &loop);
    if (!*ended)
        runLoop(loop, 3600000);
    return *ended;
}

struct Setting
{
    enum Bound { modelAlone, table, services, window };
    const char *name;
    Bound bound;
    bool beside;
    // The run lands its outputs in the destination, which the window's services watch.
    bool watched = false;
    // No run: files are copied one by one into the watched destination while the list stands.
    bool copying = false;
};

struct Measured
{
    // The main thread's CPU seconds; negative when the run did not end.
    double seconds = -1;
    // Validate requests the engine received from Convert on.
    int validations = 0;
};

Measured measure(const QString &engineRoot,
                 const QStringList &sources,
                 const QString &work,
                 const Setting &setting,
                 double paceMs,
                 qsizetype files,
                 bool realEngine)
{
    QTemporaryDir folder(work + QStringLiteral("/run-XXXXXX"));
    const QString requests = folder.filePath(QStringLiteral("requests"));
    // The engine starts with the first request below and keeps these.
    if (setting.watched)
        qputenv(paceVariable, QByteArray::number(qint64(paceMs * 1000)));
    else
        qunsetenv(paceVariable);
    qputenv(requestLogVariable, QFile::encodeName(requests));
    const Engine::Locator locate = [engineRoot] { return Layout::resolve({engineRoot}, {}); };
    SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
    PlayerInbox inbox;
    Updater updater;
    Support support;
    ShellActions shell;
    std::unique_ptr<ConversionModel> own;
    // The whole window as the application makes it: the batch window in a main window with the
    // application's menu bar, the active window, so that its menus follow what it publishes.
    std::unique_ptr<QMainWindow> frame;
    ConversionView *view = nullptr;
    std::unique_ptr<ConversionServices> services;
    if (setting.bound == Setting::window) {
        frame = std::make_unique<QMainWindow>();
        view = new ConversionView(inbox, updater, support, shell, nullptr, locate);
        frame->setCentralWidget(view);
        MenuBarBuilder::install(frame.get(), CommandRegistry::shared(), shell);
        CommandRegistry::shared().setActiveWindow(frame.get());
    } else {
        own = std::make_unique<ConversionModel>(settings, locate);
    }
    ConversionModel &model = view ? view->model() : *own;
    if (setting.bound == Setting::services)
        services = std::make_unique<ConversionServices>(model, inbox, [](const QString &) {});
    // A chosen folder that stands from the start, so that the watcher watches it itself.
    const QString destination = folder.filePath(QStringLiteral("Out"));
    QDir().mkpath(destination);
    model.setDestination(destination);
    // The window's own way of finding the folder beside the sources.
    model.setBesideResolver(ConversionServices::besideResolver());
    std::unique_ptr<ItemTableModel> table;
    if (setting.bound == Setting::table || setting.bound == Setting::services)
        table = std::make_unique<ItemTableModel>(&model);

    Measured measured;
    if (!runToEnd(model.add(sources)) || model.items().size() != sources.size())
        return measured;
    if (realEngine) {
        // Each output takes its source's name.
        model.setFormat(OutputFormat::quicktime);
    } else {
        model.setFormat(OutputFormat::kahunaSWS);
        model.setSequential(true);
        model.setField(model.items().first().id, QStringLiteral("1"));
    }
    model.setWriteBeside(setting.beside);
    if (!runToEnd(model.validate()))
        return measured;
    settle(200); // what the steps above started
    QFile::remove(requests);

    const double start = threadSeconds();
    if (setting.copying) {
        // Another thread copies the files in, one every pace, as a slow copy in a file manager does;
        // the window's thread meanwhile only runs its event loop.
        std::atomic<bool> copied = false;
        std::thread copier([&] {
            for (qsizetype i = 0; i < files; ++i) {
                QFile file(destination + QStringLiteral("/COPY_%1.mov").arg(i + 1, 6, 10, QLatin1Char('0')));
                if (file.open(QIODevice::WriteOnly))
                    file.write("x");
                file.close();
                std::this_thread::sleep_for(std::chrono::microseconds(qint64(paceMs * 1000)));
            }
            copied = true;
        });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (copied)
                loop.quit();
        });
        poll.start(50);
        loop.exec();
        copier.join();
        settle(300);
        measured.seconds = threadSeconds() - start;
        QFile log(requests);
        if (log.open(QIODevice::ReadOnly))
            measured.validations = int(log.readAll().count('\n'));
        if (services ? services->contentsSummary() != QStringLiteral("%1 items").arg(files)
                     : view->services().contentsSummary() != QStringLiteral("%1 items").arg(files)) {
            std::fprintf(
                stderr, "%s: the destination does not list the %lld files\n", setting.name, qlonglong(files));
            measured.seconds = -1;
        }
        return measured;
    }
    if (!runToEnd(model.convert()))
        return measured;
    // What the run's end started (the check of the names, what the watcher saw) belongs to the run.
    if (setting.watched)
        settle(300);
    const double spent = threadSeconds() - start;
    if (model.written().size() != sources.size()) {
        std::fprintf(stderr,
                     "%s: %lld of %lld rows written (%s)\n",
                     setting.name,
                     qlonglong(model.written().size()),
                     qlonglong(sources.size()),
                     qPrintable(model.status()));
        return measured;
    }
    measured.seconds = spent;
    QFile log(requests);
    if (log.open(QIODevice::ReadOnly))
        measured.validations = int(log.readAll().count('\n'));
    return measured;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--engine") == 0)
            return serve();

    // The settings of this run only, never the user's; the windows offscreen.
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", work.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QList<qsizetype> counts {500, 5000};
    double paceMs = 5;
    qsizetype files = 200;
    double copyPaceMs = 50;
    QString only;
    QString realEngineRoot;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &option = arguments.at(i);
        bool understood = i + 1 < arguments.size();
        if (understood && option == QLatin1String("--rows")) {
            counts.clear();
            for (const QString &count : arguments.at(++i).split(u',')) {
                counts << count.toLongLong(&understood);
                if (!understood || counts.last() < 1)
                    break;
            }
            understood = understood && !counts.isEmpty() && counts.last() >= 1;
        } else if (understood && option == QLatin1String("--pace")) {
            paceMs = arguments.at(++i).toDouble(&understood);
            understood = understood && paceMs >= 0;
        } else if (understood && option == QLatin1String("--files")) {
            files = arguments.at(++i).toLongLong(&understood);
            understood = understood && files >= 1;
        } else if (understood && option == QLatin1String("--copy-pace")) {
            copyPaceMs = arguments.at(++i).toDouble(&understood);
            understood = understood && copyPaceMs >= 0;
        } else if (understood && option == QLatin1String("--only")) {
            only = arguments.at(++i);
        } else if (understood && option == QLatin1String("--real-engine")) {
            realEngineRoot = QFileInfo(arguments.at(++i)).absoluteFilePath();
        } else {
            understood = false;
        }
        if (!understood) {
            std::fprintf(stderr,
                         "usage: orvane-run-events-benchmark [--rows <n>,<n>,…] [--pace <ms>] [--files <n>] "
                         "[--copy-pace <ms>] [--only <text>] [--real-engine <folder>]\n");
            return 2;
        }
    }

    const bool realEngine = !realEngineRoot.isEmpty();
    QString engineRoot = realEngineRoot;
    // The one clip every source of a real engine's run is a hard link to.
    const QString tinyClip = work.filePath(QStringLiteral("tiny.mov"));
    if (realEngine) {
        QProcess tool;
        tool.start(QStringLiteral("ffmpeg"),
                   {"-nostdin",
                    "-v",
                    "error",
                    "-f",
                    "lavfi",
                    "-i",
                    "testsrc2=s=64x36:r=25",
                    "-frames:v",
                    "1",
                    "-c:v",
                    "mjpeg",
                    tinyClip});
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
            std::fprintf(stderr, "the ffmpeg tool could not make a clip\n");
            return 1;
        }
    } else {
        engineRoot = work.filePath(QStringLiteral("engine-root"));
        QDir().mkpath(engineRoot + QStringLiteral("/orvane-bridge"));
        QDir().mkpath(engineRoot + QStringLiteral("/engine"));
        QFile(engineRoot + QStringLiteral("/engine/orvane.py")).open(QIODevice::WriteOnly);
        QFile::link(QCoreApplication::applicationFilePath(),
                    engineRoot + QStringLiteral("/orvane-bridge/orvane-bridge"));
    }

    const Setting settings[] = {{"model, destination", Setting::modelAlone, false},
                                {"model, beside the sources", Setting::modelAlone, true},
                                {"model and table, destination", Setting::table, false},
                                {"model and table, beside the sources", Setting::table, true},
                                {"window, destination", Setting::window, false},
                                {"window, beside the sources", Setting::window, true},
                                {"services and table, watched destination", Setting::services, false, true},
                                {"window, watched destination", Setting::window, false, true},
                                {"window, copying into the destination", Setting::window, false, true, true}};
    if (realEngine)
        std::printf(
            "main thread CPU time from Convert to the run's end, one-frame clips to QuickTime MOV into "
            "the watched destination by the engine in %s, until the run's end has settled\n",
            qPrintable(engineRoot));
    else
        std::printf("main thread CPU time from Convert to the run's end (3 events a row); into the watched "
                    "destination one output every %g ms, until the run's end has settled\n",
                    paceMs);
    std::printf("copying: %lld files, one every %g ms, into the watched destination with no run, until the "
                "window has settled\n",
                qlonglong(files),
                copyPaceMs);
    for (const Setting &setting : settings) {
        if ((!only.isEmpty() && !QString::fromUtf8(setting.name).contains(only))
            || (realEngine && !setting.watched))
            continue;
        double firstPerRow = 0;
        for (const qsizetype count : std::as_const(counts)) {
            const QString sourceFolder = work.filePath(QStringLiteral("sources-%1").arg(count));
            QDir().mkpath(sourceFolder);
            QStringList sources;
            for (qsizetype i = 0; i < count; ++i) {
                sources << sourceFolder + QStringLiteral("/CLIP_%1.mov").arg(i + 1, 6, 10, QLatin1Char('0'));
                if (realEngine)
                    ::link(QFile::encodeName(tinyClip).constData(),
                           QFile::encodeName(sources.last()).constData());
                else
                    QFile(sources.last()).open(QIODevice::WriteOnly);
            }
            const Measured measured = measure(engineRoot,
                                              sources,
                                              work.path(),
                                              setting,
                                              setting.copying ? copyPaceMs : paceMs,
                                              files,
                                              realEngine);
            if (measured.seconds < 0) {
                std::printf("  %-42s %6lld rows: the run did not end\n", setting.name, qlonglong(count));
                return 1;
            }
            if (setting.copying) {
                // What a file copied in costs, and how that grows with the list.
                const double perFile = measured.seconds / double(files);
                if (firstPerRow == 0)
                    firstPerRow = perFile;
                std::printf("  %-42s %6lld rows: %8.3f s, %7.1f µs a file of %lld (%.1f× the first count's)",
                            setting.name,
                            qlonglong(count),
                            measured.seconds,
                            perFile * 1e6,
                            qlonglong(files),
                            perFile / firstPerRow);
                if (!realEngine)
                    std::printf(
                        "; %d name check%s", measured.validations, measured.validations == 1 ? "" : "s");
                std::printf("\n");
                std::fflush(stdout);
                continue;
            }
            const double perRow = measured.seconds / double(count);
            if (firstPerRow == 0)
                firstPerRow = perRow;
            std::printf("  %-42s %6lld rows: %8.3f s, %7.1f µs a row (%.1f× the first count's)",
                        setting.name,
                        qlonglong(count),
                        measured.seconds,
                        perRow * 1e6,
                        perRow / firstPerRow);
            if (setting.watched && !realEngine)
                std::printf("; %d name check%s", measured.validations, measured.validations == 1 ? "" : "s");
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
