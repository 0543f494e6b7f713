// orvane-pictures [--help] <folder> [<source>…]: renders the batch window offscreen with a real engine at
// each stage of a batch (empty, filled and named, converting, done with chips, the status popover, a run
// whose engine was killed, a converted row given a taken name, a row renamed while the run wrote another,
// a killed run after a row that failed on its own, the files an add refused, names too long for
// the destination, the inspector for each output format, the open panel on a folder of sequences), then the
// player window (a keyed clip paused and playing, a picture without key or sound), and saves the pictures as
// PNG files in <folder>, for people reviewing the window. Sources that cannot share a batch with the ones
// before them (a store's clips beside clips for a store) go into a batch of their own. Every batch is
// converted to two formats into a temporary destination. Prints each run's closing message and each written
// output's path; exits 0 only when every row of every run converted (the run whose engine is killed on
// purpose aside).

#include "ChildProcesses.h"
#include "PlayerPictures.h"

#include "Orvane/app/CommandRegistry.h"
#include "Orvane/app/EditMenu.h"
#include "Orvane/app/FileMenu.h"
#include "Orvane/app/PlayerInbox.h"
#include "Orvane/app/ShellActions.h"
#include "Orvane/app/Support.h"
#include "Orvane/app/Updater.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/batch/model/OutputChips.h"
#include "Orvane/batch/view/ConversionView.h"
#include "Orvane/batch/view/ConvertBar.h"
#include "Orvane/batch/view/Inspector.h"
#include "Orvane/batch/view/ItemTableView.h"
#include "Orvane/batch/view/SequenceAwareOpenPanel.h"
#include "Orvane/batch/view/StatusPopover.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <csignal>
#include <functional>
#include <sys/types.h>
#include <unistd.h>

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void settle(int milliseconds = 150)
{
    waitFor([] { return false; }, milliseconds);
}

class Camera
{
public:
    Camera(QString folder, QWidget *window)
        : m_folder(std::move(folder))
        , m_window(window)
    { }

    void shoot(const QString &name, QWidget *what = nullptr, QWidget *popup = nullptr)
    {
        settle();
        QWidget *subject = what ? what : m_window;
        QPixmap picture = subject->grab();
        if (popup && popup->isVisible()) {
            // A popup is a window of its own: lay it over the picture where it stands.
            QPainter painter(&picture);
            painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - subject->mapToGlobal(QPoint(0, 0)),
                               popup->grab());
        }
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        if (!picture.save(path))
            err << "could not write " << path << Qt::endl;
        else
            err << "picture " << path << Qt::endl;
    }

private:
    QString m_folder;
    QWidget *m_window;
};

QStringList defaultSources()
{
    const QDir media(QStringLiteral(ORVANE_TESTMEDIA_DIR));
    return {media.filePath(QStringLiteral("BUG_ANIM.mov")),
            media.filePath(QStringLiteral("WIPE_A0001.tga")),
            media.filePath(QStringLiteral("STING0001.tga")),
            media.filePath(QStringLiteral("desk"))};
}

QCoro::Task<> addThenFlag(ConversionModel &model, QStringList paths, bool &flag)
{
    co_await model.add(std::move(paths));
    flag = true;
}

QCoro::Task<> convertThenFlag(ConversionModel &model, bool &flag)
{
    co_await model.convert();
    flag = true;
}

// Kills this program's engine children outright, as a crash would; gives how many there were.
int killEngines()
{
    int killed = 0;
    for (const pid_t pid : childProcesses())
        killed += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
    return killed;
}

// Converts the list with the engine killed outright the moment it starts on the row `id`, and waits until
// the run has closed and Convert is offered again on a fresh engine.
void convertKilledAtRow(ConversionModel &model, const QString &id)
{
    bool ended = false;
    QMetaObject::Connection watch;
    watch = QObject::connect(&model, &ConversionModel::rowStatusChanged, &model, [&] {
        if (model.rowStatus().value(id) == QLatin1String("converting") && killEngines() > 0)
            QObject::disconnect(watch);
    });
    convertThenFlag(model, ended);
    waitFor([&] { return ended; }, 600000);
    QObject::disconnect(watch);
    waitFor([&] { return model.canConvert(); }, 20000);
}

// Takes every row off the list, as selecting them all and pressing Remove does.
void removeAllRows(ConversionModel &model)
{
    QSet<QString> all;
    for (const Item &row : model.items())
        all.insert(row.id);
    model.setSelection(all);
    model.removeSelected();
}

QString fileName(const OutputFormat &format)
{
    return format.rawValue().toLower().replace(u' ', u'-');
}

} // namespace

int main(int argc, char *argv[])
{
    // Settings go to a folder of their own, never into the user's.
    QTemporaryDir config;
    // An offscreen screen large enough for the window, so that popups stand where they would.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        QFile screens(config.filePath(QStringLiteral("screens.json")));
        if (screens.open(QIODevice::WriteOnly)) {
            screens.write(R"({"screens": [{"name": "offscreen", "x": 0, "y": 0, "width": 1920, "height": 1200,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            screens.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toUtf8());
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setOrganizationName(QStringLiteral("Orvane"));

    const QString usage = QStringLiteral("usage: orvane-pictures [--help] <folder> [<source>…]\n");
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    parser.addOption(help);
    const auto refuse = [&](const QString &why) {
        err << "orvane-pictures: " << why << Qt::endl << usage << Qt::flush;
        return 2;
    };
    if (!parser.parse(application.arguments()))
        return refuse(parser.errorText());
    if (parser.isSet(help)) {
        out << usage
            << "\nRenders the batch window and the player window offscreen with the real engine at\n"
               "each stage of a batch and saves the pictures as PNG files in <folder>, which is made\n"
               "when missing. Converts the sources given, or the generated test media when none are.\n"
               "Prints each run's closing message and each written output's path; exits 0 only when\n"
               "every row of every run converted.\n\n"
               "  -h, --help  shows this text and does nothing else\n"
            << Qt::flush;
        return 0;
    }
    const QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty())
        return refuse(QStringLiteral("no folder given for the pictures."));
    // A folder named like an option is almost always a mistyped option; one meant must be written as a
    // path (./-name).
    if (arguments.first().startsWith(u'-'))
        return refuse(
            QStringLiteral(
                "“%1” reads like an option, not a folder; write ./%1 to mean a folder of that name.")
                .arg(arguments.first()));
    const QString folder = QFileInfo(arguments.first()).absoluteFilePath();
    if (!QDir().mkpath(folder)) {
        err << "orvane-pictures: cannot make the folder " << folder << Qt::endl;
        return 1;
    }
    QStringList sources = arguments.mid(1);
    if (sources.isEmpty())
        sources = defaultSources();
    for (QString &source : sources)
        source = QFileInfo(source).absoluteFilePath();

    QTemporaryDir destination;
    PlayerInbox inbox;
    Updater updater;
    Support support;
    ShellActions shell;
    shell.openWindow = [](const QString &) {};

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Orvane"));
    auto *view = new ConversionView(inbox, updater, support, shell, &window);
    window.setCentralWidget(view);
    window.resize(1120, 780);
    ConversionModel &model = view->model();
    view->setDestination(destination.path());
    window.show();
    Camera camera(folder, &window);

    if (!waitFor([&] { return !model.standards().isEmpty(); }, 30000))
        err << "the engine gave no video standards" << Qt::endl;
    camera.shoot(QStringLiteral("01-empty"));

    bool allConverted = true;
    int batch = 0;
    QStringList waiting = sources;
    while (!waiting.isEmpty()) {
        ++batch;
        // Sources go in one at a time; one the batch refuses waits for the next batch.
        QStringList later;
        QStringList inThisBatch;
        for (const QString &source : waiting) {
            const qsizetype before = model.items().size();
            bool added = false;
            addThenFlag(model, QStringList {source}, added);
            waitFor([&] { return added; }, 60000);
            if (model.items().size() == before && model.problem()) {
                later.append(source);
                model.setProblem(std::nullopt);
            } else {
                inThisBatch.append(source);
            }
        }
        if (model.items().isEmpty()) {
            err << "nothing could be added: " << waiting.join(QStringLiteral(", ")) << Qt::endl;
            return 1;
        }
        waiting = later;

        const QList<OutputFormat> formats = model.offeredFormats().mid(0, 2);
        int run = 0;
        for (const OutputFormat &format : formats) {
            ++run;
            model.setFormat(format);
            // A first number for numbered outputs; the rows below follow it.
            if (format.namesItemsBy() == OutputFormat::Naming::number)
                model.setField(model.items().first().id, QString::number(10 * batch + run));
            settle(600);
            const QString stage = QStringLiteral("-batch%1-%2").arg(batch).arg(fileName(format));
            if (batch == 1 && run == 1)
                camera.shoot(QStringLiteral("02-filled-and-named"));
            waitFor([&] { return model.canConvert(); }, 20000);
            if (!model.canConvert()) {
                err << "cannot convert: " << model.status() << Qt::endl;
                allConverted = false;
                continue;
            }
            bool finished = false;
            bool photographed = false;
            QMetaObject::Connection watch
                = QObject::connect(&model, &ConversionModel::rowStatusChanged, &model, [&] {
                      if (photographed || batch != 1 || run != 1)
                          return;
                      for (const QString &status : model.rowStatus()) {
                          if (status == QLatin1String("converting")) {
                              photographed = true;
                              camera.shoot(QStringLiteral("03-converting"));
                              break;
                          }
                      }
                  });
            convertThenFlag(model, finished);
            waitFor([&] { return finished; }, 600000);
            QObject::disconnect(watch);
            settle(400);

            out << model.lastLog() << Qt::endl;
            if (model.problem())
                out << *model.problem() << Qt::endl;
            const auto written = model.written();
            for (const Item &row : model.items()) {
                if (written.contains(row.id))
                    out << written.value(row.id).path << Qt::endl;
                else
                    allConverted = false;
            }
            if (written.size() != model.items().size() || !model.rowError().isEmpty())
                allConverted = false;

            if (!written.isEmpty())
                OutputChips::pick(model, model.items().first(), Qt::NoModifier);
            camera.shoot((batch == 1 && run == 1 ? QStringLiteral("04-done") : QStringLiteral("05-done"))
                         + stage);
        }

        // Names typed wrongly on purpose (one not a number, two the same), on the rows listed afresh so
        // that no run's status hides the reasons: the status line is red and has more to say than one
        // line, the popover shows all of it, and each row names its own reason. Then names the first run
        // has already written.
        if (batch == 1 && model.items().size() >= 3) {
            removeAllRows(model);
            bool added = false;
            addThenFlag(model, inThisBatch, added);
            waitFor([&] { return added; }, 60000);
            model.setFormat(OutputFormat::kahunaSWS);
            model.setSequential(false);
            const QList<Item> rows = model.items();
            model.setField(rows.at(0).id, QStringLiteral("x"));
            model.setField(rows.at(1).id, QStringLiteral("7"));
            model.setField(rows.at(2).id, QStringLiteral("7"));
            waitFor([&] { return model.hasDetail() && model.issues().size() == 3; }, 10000);
            if (model.hasDetail()) {
                model.setShowingDetail(true);
                settle(300);
                camera.shoot(QStringLiteral("06-status-popover"), &window, view->convertBar()->popover());
                model.setShowingDetail(false);
            }
            for (int i = 0; i < 3; ++i)
                model.setField(rows.at(i).id, QString::number(11 + i));
            waitFor(
                [&] {
                    return model.issues().size() == 3
                           && model.issues().value(rows.at(0).id) == QLatin1String("exists");
                },
                10000);
            settle(300);
            camera.shoot(QStringLiteral("06-status-already-there"));

            // A folder of the user's standing at an output's name: the row is flagged and the status
            // line says what the folder holds; the folder goes again before the run below.
            const QString usersFolder = destination.path() + QStringLiteral("/14.SWS");
            QDir().mkpath(usersFolder);
            QFile notes(usersFolder + QStringLiteral("/my_notes.txt"));
            notes.open(QIODevice::WriteOnly);
            notes.close();
            model.setField(rows.at(0).id, QStringLiteral("14"));
            waitFor([&] { return model.hasDetail(); }, 10000);
            settle(300);
            camera.shoot(QStringLiteral("06-status-users-folder"));
            QDir(usersFolder).removeRecursively();
            model.setField(rows.at(0).id, QStringLiteral("11"));
            waitFor([&] { return !model.hasDetail(); }, 10000);

            // A run whose engine dies while it writes the second row: the first row is written, the
            // second shows the failure, the third was never reached, the status line closes the run
            // and Convert is offered again once the names have been checked on a fresh engine.
            convertKilledAtRow(model, rows.at(1).id);
            settle(600);
            out << model.lastLog() << Qt::endl;
            camera.shoot(QStringLiteral("06-run-cut-short"));

            // The row the dead engine failed on, given a name a folder of the user's holds: it reads
            // "already there" in place of its error, the status line says what is in the way, and the
            // written row left alone keeps its chip. Another format then takes the chip away.
            const QString takenFolder = destination.path() + QStringLiteral("/15.SWS");
            QDir().mkpath(takenFolder);
            QFile takenNotes(takenFolder + QStringLiteral("/my_notes.txt"));
            takenNotes.open(QIODevice::WriteOnly);
            takenNotes.close();
            model.setField(rows.at(1).id, QStringLiteral("15"));
            waitFor(
                [&] {
                    return model.issues().value(rows.at(1).id) == QLatin1String("exists") && model.blocked();
                },
                10000);
            settle(300);
            camera.shoot(QStringLiteral("06-converted-row-given-a-taken-name"));
            model.setFormat(OutputFormat::kframeEIF);
            waitFor([&] { return !model.blocked(); }, 10000);
            settle(300);
            camera.shoot(QStringLiteral("06-format-changed-after-a-run"));
            QDir(takenFolder).removeRecursively();

            // A row renamed while the run writes the one before it: the engine writes the name the row
            // had when Convert was pressed, over a file of the user's there, and the row shows that
            // output and "Done" beside its new number.
            model.setFormat(OutputFormat::kahunaSWS);
            for (int i = 0; i < 3; ++i)
                model.setField(rows.at(i).id, QString::number(21 + i));
            QFile usersClip(destination.path() + QStringLiteral("/22.SWS"));
            usersClip.open(QIODevice::WriteOnly);
            usersClip.write("a clip of the user's");
            usersClip.close();
            model.revalidate();
            waitFor([&] { return model.issues().value(rows.at(1).id) == QLatin1String("exists"); }, 10000);
            waitFor([&] { return model.canConvert(); }, 20000);
            bool renamedRun = false;
            QMetaObject::Connection typing;
            typing = QObject::connect(&model, &ConversionModel::rowStatusChanged, &model, [&] {
                if (model.rowStatus().value(rows.at(0).id) == QLatin1String("converting")) {
                    QObject::disconnect(typing);
                    model.setField(rows.at(1).id, QStringLiteral("25"));
                }
            });
            convertThenFlag(model, renamedRun);
            waitFor([&] { return renamedRun; }, 600000);
            QObject::disconnect(typing);
            settle(600);
            out << model.lastLog() << Qt::endl;
            camera.shoot(QStringLiteral("06-renamed-during-run"));

            // A run whose engine dies after a row failed for a reason of its own (a folder of the user's
            // where a row named after its source writes): that row keeps its reason and is counted as
            // failed, the row being written shows the engine's failure, the last was never reached.
            model.setFormat(OutputFormat::kframeTGA);
            QString inTheWay = model.savesAs(rows.at(0));
            while (inTheWay.endsWith(u'/'))
                inTheWay.chop(1);
            const QString blocking = destination.path() + u'/' + inTheWay;
            QDir().mkpath(blocking);
            QFile blockingNotes(blocking + QStringLiteral("/my_notes.txt"));
            blockingNotes.open(QIODevice::WriteOnly);
            blockingNotes.close();
            model.revalidate();
            waitFor([&] { return model.canConvert(); }, 20000);
            convertKilledAtRow(model, rows.at(1).id);
            settle(600);
            out << model.lastLog() << Qt::endl;
            camera.shoot(QStringLiteral("06-run-cut-short-after-a-failed-row"));
            QDir(blocking).removeRecursively();
            model.setSequential(true);
        }
        // Start the next batch from an empty list.
        removeAllRows(model);
        settle();
    }

    // Files an add could not use, listed whole behind the status line; then a source whose name makes
    // frame names too long for the destination, flagged before any run.
    {
        QTemporaryDir unusable;
        for (const char *name : {"empty.png", "junk.jpg", "broken.mov"}) {
            QFile file(unusable.filePath(QLatin1String(name)));
            if (file.open(QIODevice::WriteOnly) && QLatin1String(name) != QLatin1String("empty.png"))
                file.write("not a picture");
        }
        const QString longName = unusable.filePath(QString(246, u'L') + QStringLiteral(".mov"));
        QFile::copy(defaultSources().first(), longName);
        // Numbered store clips first, whose names fit: the list of refused files is all the detail.
        model.setFormat(OutputFormat::kahunaSWS);
        // On the empty list a drop of which nothing can be used is refused, every file with its reason
        // behind the status line.
        bool refused = false;
        addThenFlag(
            model,
            {unusable.filePath(QStringLiteral("junk.jpg")), unusable.filePath(QStringLiteral("broken.mov"))},
            refused);
        waitFor([&] { return refused; }, 60000);
        settle(300);
        if (model.hasDetail()) {
            model.setShowingDetail(true);
            settle(300);
            camera.shoot(QStringLiteral("06-refused-drop-popover"), &window, view->convertBar()->popover());
            model.setShowingDetail(false);
        }
        bool added = false;
        addThenFlag(model, {unusable.path()}, added);
        waitFor([&] { return added; }, 60000);
        settle(300);
        if (model.hasDetail()) {
            model.setShowingDetail(true);
            settle(300);
            camera.shoot(QStringLiteral("06-not-added-popover"), &window, view->convertBar()->popover());
            model.setShowingDetail(false);
        }
        model.setFormat(OutputFormat::kframeTGA);
        waitFor([&] { return !model.problems().isEmpty(); }, 10000);
        if (model.hasDetail()) {
            model.setShowingDetail(true);
            settle(300);
            camera.shoot(QStringLiteral("06-names-too-long"), &window, view->convertBar()->popover());
            model.setShowingDetail(false);
        }
        // The Edit menu over the list: Remove from List is offered exactly while the list bar's Remove
        // is, greyed with no row selected, offered once one is.
        CommandRegistry::shared().setActiveWindow(view);
        for (const bool selected : {false, true}) {
            if (model.items().isEmpty())
                break;
            model.setSelection(selected ? QSet<QString> {model.items().first().id} : QSet<QString> {});
            EditMenu menu(CommandRegistry::shared(), &window);
            menu.popup(window.mapToGlobal(QPoint(40, 120)));
            settle(300);
            camera.shoot(selected ? QStringLiteral("06-edit-menu-row-selected")
                                  : QStringLiteral("06-edit-menu-nothing-selected"),
                         &window,
                         &menu);
            menu.close();
        }
        model.setSelection({});
        removeAllRows(model);
        settle();
    }

    // The inspector for each output format, with the list empty so that all six are offered.
    for (const OutputFormat &format : OutputFormat::allCases()) {
        model.setFormat(format);
        camera.shoot(QStringLiteral("07-inspector-") + fileName(format), view->inspector());
    }

    // The File menu while writing beside the sources, the destination holding outputs: its destination
    // items are offered, the inspector's buttons are not.
    {
        model.setWriteBeside(true);
        CommandRegistry::shared().setActiveWindow(view);
        FileMenu menu(CommandRegistry::shared(), &window);
        menu.popup(window.mapToGlobal(QPoint(0, 0)));
        settle(300);
        camera.shoot(QStringLiteral("09-file-menu-writing-beside"), &window, &menu);
        menu.close();
        model.setWriteBeside(false);
    }

    // The open panel on a folder of sequences.
    {
        SequenceAwareOpenPanel panel(&model.engine(), &window);
        panel.show();
        const QString sequences = QFileInfo(sources.value(1, sources.first())).absolutePath();
        bool gated = false;
        QObject::connect(&panel, &SequenceAwareOpenPanel::gateChanged, &panel, [&] { gated = true; });
        panel.setFolder(sequences);
        waitFor([&] { return gated; }, 20000);
        settle(500);
        camera.shoot(QStringLiteral("08-open-panel"), &panel);
        panel.reject();
    }

    // The player window: a keyed clip paused and playing, and a picture without key or sound.
    bool playerShown = true;
    try {
        for (const QString &picture : PlayerPictures::save(folder, QStringLiteral(ORVANE_TESTMEDIA_DIR)))
            out << picture << Qt::endl;
    } catch (const std::exception &error) {
        err << "player pictures: " << error.what() << Qt::endl;
        playerShown = false;
    }

    return allConverted && playerShown ? 0 : 1;
}
