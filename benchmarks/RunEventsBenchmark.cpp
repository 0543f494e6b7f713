// The window's thread during a conversion run of many rows: what the run's engine events cost the batch
// model alone, with the window's table model bound to it and in the whole batch window (offscreen, not
// shown), writing into the destination and beside the sources.
//
// Usage: orvane-run-events-benchmark [--rows <n>,<n>,…]   (default 500,5000)
// For each row count it adds that many sources (empty files in a temporary folder), numbers them as
// Kahuna SWS clips and converts them once. The engine is a stand-in, this same program started with
// "--engine <folder>": it answers at once and reports every row's start and end (two "item" events and
// one "progress" event a row) as fast as the window reads them, so that what is measured is the window's
// own work. Prints, per row count and setting, the main thread's CPU time from Convert to the run's end
// and its time per row; the rows' ratio beside it says how much of that grows with the list (1.0: each
// row costs the same in a long list as in a short one).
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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace {

// ---- The stand-in engine --------------------------------------------------------------------------------

void writeLine(std::string &out, const QJsonObject &object)
{
    out += QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    out += '\n';
}

void reply(std::string &out, const QJsonValue &id, const QJsonObject &result)
{
    writeLine(out,
              {{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}, {QStringLiteral("result"), result}});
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
    QJsonArray codes;
    for (qsizetype i = 0; i < args.value(QLatin1String("entries")).toArray().size(); ++i)
        codes.append(QString());
    return {{QStringLiteral("codes"), codes},
            {QStringLiteral("problems"), QJsonArray()},
            {QStringLiteral("names"), QJsonArray()}};
}

// Writes every row's events, then the reply.
void convert(std::string &out, const QJsonValue &id, const QJsonObject &args)
{
    const QJsonArray rows = args.value(QLatin1String("items")).toArray();
    const QString dest = args.value(QLatin1String("dest")).toString();
    qsizetype done = 0;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QString rowId = row.value(QLatin1String("id")).toString();
        const QString event = QStringLiteral("item");
        writeLine(out,
                  {{QStringLiteral("event"), event},
                   {QStringLiteral("id"), rowId},
                   {QStringLiteral("status"), QStringLiteral("converting")}});
        writeLine(
            out,
            {{QStringLiteral("event"), event},
             {QStringLiteral("id"), rowId},
             {QStringLiteral("status"), QStringLiteral("done")},
             {QStringLiteral("path"), dest + u'/' + row.value(QLatin1String("number")).toString() + ".SWS"},
             {QStringLiteral("detail"), QStringLiteral("10 frames · 1 KB")},
             {QStringLiteral("isFolder"), false}});
        writeLine(out,
                  {{QStringLiteral("event"), QStringLiteral("progress")},
                   {QStringLiteral("done"), ++done},
                   {QStringLiteral("total"), rows.size()}});
        if (out.size() > (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    reply(out,
          id,
          {{QStringLiteral("converted"), done},
           {QStringLiteral("failed"), 0},
           {QStringLiteral("cancelled"), false}});
}

int serve()
{
    std::string line;
    std::string out;
    while (std::getline(std::cin, line)) {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString cmd = request.value(QLatin1String("cmd")).toString();
        const QJsonValue id = request.value(QLatin1String("id"));
        const QJsonObject args = request.value(QLatin1String("args")).toObject();
        if (cmd == QLatin1String("scan"))
            reply(out, id, scanned(args));
        else if (cmd == QLatin1String("validate"))
            reply(out, id, validated(args));
        else if (cmd == QLatin1String("convert"))
            convert(out, id, args);
        else
            reply(out, id, {});
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        out.clear();
    }
    return 0;
}

// ---- The window's side ----------------------------------------------------------------------------------

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool waitFor(const std::function<bool()> &done, qint64 ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QCoro::Task<> flagged(QCoro::Task<> task, std::shared_ptr<bool> ended)
{
    co_await std::move(task);
    *ended = true;
}

bool runToEnd(QCoro::Task<> task)
{
    auto ended = std::make_shared<bool>(false);
    flagged(std::move(task), ended);
    return waitFor([&] { return *ended; }, 3600000);
}

struct Setting
{
    enum Bound { modelAlone, table, window };
    const char *name;
    Bound bound;
    bool beside;
};

// The main thread's CPU seconds from Convert to the run's end; negative when the run did not end.
double
measure(const QString &engineRoot, const QStringList &sources, const QString &work, const Setting &setting)
{
    QTemporaryDir folder(work + QStringLiteral("/run-XXXXXX"));
    const Engine::Locator locate = [engineRoot] { return Layout::resolve({engineRoot}, {}); };
    SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
    PlayerInbox inbox;
    Updater updater;
    Support support;
    ShellActions shell;
    std::unique_ptr<ConversionModel> own;
    std::unique_ptr<ConversionView> view;
    if (setting.bound == Setting::window)
        view = std::make_unique<ConversionView>(inbox, updater, support, shell, nullptr, locate);
    else
        own = std::make_unique<ConversionModel>(settings, locate);
    ConversionModel &model = view ? view->model() : *own;
    model.setDestination(folder.filePath(QStringLiteral("Out")));
    // The window's own way of finding the folder beside the sources.
    model.setBesideResolver(ConversionServices::besideResolver());
    std::unique_ptr<ItemTableModel> table;
    if (setting.bound == Setting::table)
        table = std::make_unique<ItemTableModel>(&model);

    if (!runToEnd(model.add(sources)) || model.items().size() != sources.size())
        return -1;
    model.setFormat(OutputFormat::kahunaSWS);
    model.setSequential(true);
    model.setField(model.items().first().id, QStringLiteral("1"));
    model.setWriteBeside(setting.beside);
    if (!runToEnd(model.validate()))
        return -1;

    const double start = threadSeconds();
    if (!runToEnd(model.convert()))
        return -1;
    const double spent = threadSeconds() - start;
    if (model.written().size() != sources.size()) {
        std::fprintf(stderr,
                     "%s: %lld of %lld rows written (%s)\n",
                     setting.name,
                     qlonglong(model.written().size()),
                     qlonglong(sources.size()),
                     qPrintable(model.status()));
        return -1;
    }
    return spent;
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
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool understood = arguments.at(i) == QLatin1String("--rows") && i + 1 < arguments.size();
        if (understood) {
            counts.clear();
            for (const QString &count : arguments.at(++i).split(u',')) {
                counts << count.toLongLong(&understood);
                if (!understood || counts.last() < 1)
                    break;
            }
        }
        if (!understood || counts.isEmpty() || counts.last() < 1) {
            std::fprintf(stderr, "usage: orvane-run-events-benchmark [--rows <n>,<n>,…]\n");
            return 2;
        }
    }

    const QString engineRoot = work.filePath(QStringLiteral("engine-root"));
    QDir().mkpath(engineRoot + QStringLiteral("/orvane-bridge"));
    QDir().mkpath(engineRoot + QStringLiteral("/engine"));
    QFile(engineRoot + QStringLiteral("/engine/orvane.py")).open(QIODevice::WriteOnly);
    QFile::link(QCoreApplication::applicationFilePath(),
                engineRoot + QStringLiteral("/orvane-bridge/orvane-bridge"));

    const Setting settings[] = {{"model, destination", Setting::modelAlone, false},
                                {"model, beside the sources", Setting::modelAlone, true},
                                {"model and table, destination", Setting::table, false},
                                {"model and table, beside the sources", Setting::table, true},
                                {"window, destination", Setting::window, false},
                                {"window, beside the sources", Setting::window, true}};
    std::printf("main thread CPU time from Convert to the run's end (3 events a row)\n");
    for (const Setting &setting : settings) {
        double firstPerRow = 0;
        for (const qsizetype count : std::as_const(counts)) {
            const QString sourceFolder = work.filePath(QStringLiteral("sources-%1").arg(count));
            QDir().mkpath(sourceFolder);
            QStringList sources;
            for (qsizetype i = 0; i < count; ++i) {
                sources << sourceFolder + QStringLiteral("/CLIP_%1.mov").arg(i + 1, 6, 10, QLatin1Char('0'));
                QFile(sources.last()).open(QIODevice::WriteOnly);
            }
            const double seconds = measure(engineRoot, sources, work.path(), setting);
            if (seconds < 0) {
                std::printf("  %-38s %6lld rows: the run did not end\n", setting.name, qlonglong(count));
                return 1;
            }
            const double perRow = seconds / double(count);
            if (firstPerRow == 0)
                firstPerRow = perRow;
            std::printf("  %-38s %6lld rows: %8.3f s, %7.1f µs a row (%.1f× the first count's)\n",
                        setting.name,
                        qlonglong(count),
                        seconds,
                        perRow * 1e6,
                        perRow / firstPerRow);
            std::fflush(stdout);
        }
    }
    return 0;
}
