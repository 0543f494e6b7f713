#include "Orvane/batch/view/SequenceAwareOpenPanel.h"
#include "Orvane/engine/Engine.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

QModelIndex entry(SequenceAwareOpenPanel &panel, const QString &name)
{
    QAbstractItemModel *model = panel.list()->model();
    const QModelIndex root = panel.list()->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        if (index.data().toString() == name)
            return index;
    }
    return {};
}

// A folder with one three-frame TGA sequence, a clip and a subfolder, listed by the panel.
struct Fixture
{
    QTemporaryDir dir;
    Engine engine;
    SequenceAwareOpenPanel panel {&engine};

    Fixture()
    {
        for (const char *name : {"WIPE0001.tga", "WIPE0002.tga", "WIPE0003.tga", "clip.mov"})
            touch(dir.filePath(QLatin1String(name)));
        QDir(dir.path()).mkdir(QStringLiteral("folder"));
    }

    bool shown()
    {
        QSignalSpy gated(&panel, &SequenceAwareOpenPanel::gateChanged);
        panel.setFolder(dir.path());
        return gated.wait(TestWait::hangMs)
               && QTest::qWaitFor([this] { return entry(panel, QStringLiteral("folder")).isValid(); },
                                  TestWait::hangMs);
    }
};

} // namespace

// The engine's answer greys out the later frames and names the sequence; the rest stays pickable.
TEST(OpenPanel, GreysOutLaterFramesOfTheFolderShown)
{
    Fixture f;
    ASSERT_TRUE(f.shown());
    EXPECT_EQ(
        f.panel.note().toStdString(),
        "One TGA sequence here. Only its first frame is selectable; picking it takes the whole sequence.");
    const auto enabled = [&](const char *name) {
        const QModelIndex index = entry(f.panel, QLatin1String(name));
        EXPECT_TRUE(index.isValid()) << name;
        return bool(index.flags() & Qt::ItemIsEnabled);
    };
    EXPECT_TRUE(enabled("WIPE0001.tga"));
    EXPECT_FALSE(enabled("WIPE0002.tga"));
    EXPECT_FALSE(enabled("WIPE0003.tga"));
    EXPECT_TRUE(enabled("clip.mov"));
    EXPECT_TRUE(enabled("folder"));
}

// "Add" offers itself only with something picked and gives the picks in the list's order; Cancel gives
// nothing.
TEST(OpenPanel, GivesThePicksInListOrderOrNothing)
{
    Fixture f;
    QList<QUrl> answer {QUrl(QStringLiteral("file:///unset"))};
    bool done = false;
    [](Fixture &f, QList<QUrl> &answer, bool &done) -> QCoro::Task<> {
        answer = co_await f.panel.run(f.dir.path());
        done = true;
    }(f, answer, done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.panel.isVisible(); }, TestWait::hangMs));
    // Listed and sorted: folders first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(f.panel, QStringLiteral("folder")).row() == 0; },
                                TestWait::hangMs));
    EXPECT_FALSE(f.panel.confirmButton()->isEnabled());

    auto *selection = f.panel.list()->selectionModel();
    for (const char *name : {"WIPE0001.tga", "folder", "clip.mov"})
        selection->select(entry(f.panel, QLatin1String(name)),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(f.panel.confirmButton()->isEnabled());
    f.panel.confirmButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, TestWait::hangMs));
    // Folders first, then files by name: the list's order, not the order of picking.
    QStringList names;
    for (const QUrl &url : answer)
        names.append(url.toLocalFile().section(u'/', -1));
    EXPECT_EQ(names.join(u' ').toStdString(), "folder clip.mov WIPE0001.tga");
    EXPECT_TRUE(answer.value(0).isLocalFile());

    done = false;
    [](Fixture &f, QList<QUrl> &answer, bool &done) -> QCoro::Task<> {
        answer = co_await f.panel.run(f.dir.path());
        done = true;
    }(f, answer, done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.panel.isVisible(); }, TestWait::hangMs));
    f.panel.reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, TestWait::hangMs));
    EXPECT_TRUE(answer.isEmpty());
}

// The panel shows only once the engine has answered for the start folder: not even a quick double
// click on a later frame can pick it.
TEST(OpenPanel, ShowsOnlyWhenTheStartFolderIsGated)
{
    Fixture f;
    const QString later = f.dir.filePath(QStringLiteral("WIPE0002.tga"));
    std::optional<bool> laterEnabledWhenShown;
    QString noteWhenShown;
    struct ShowWatch : QObject
    {
        std::function<void()> shown;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                shown();
            return false;
        }
    } watch;
    watch.shown = [&] {
        if (!laterEnabledWhenShown) {
            laterEnabledWhenShown = f.panel.gate().enabled(later);
            noteWhenShown = f.panel.note();
        }
    };
    f.panel.installEventFilter(&watch);
    bool done = false;
    [](Fixture &f, bool &done) -> QCoro::Task<> {
        co_await f.panel.run(f.dir.path());
        done = true;
    }(f, done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.panel.isVisible(); }, TestWait::hangMs));
    ASSERT_TRUE(laterEnabledWhenShown.has_value());
    EXPECT_FALSE(*laterEnabledWhenShown);
    EXPECT_FALSE(noteWhenShown.isEmpty());
    f.panel.reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, TestWait::hangMs));
    f.panel.removeEventFilter(&watch);
}

// Without an engine the panel still works and holds nothing back.
TEST(OpenPanel, WithoutAnEngineNothingIsGreyedOut)
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("A0001.tga")));
    touch(dir.filePath(QStringLiteral("A0002.tga")));
    SequenceAwareOpenPanel panel(nullptr, SequenceAwareOpenPanel::singleItem());
    panel.setFolder(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(panel, QStringLiteral("A0002.tga")).isValid(); },
                                TestWait::hangMs));
    EXPECT_TRUE(entry(panel, QStringLiteral("A0002.tga")).flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(panel.note().isEmpty());
    EXPECT_EQ(panel.confirmButton()->text().toStdString(), "Open");
    EXPECT_EQ(panel.list()->selectionMode(), QAbstractItemView::SingleSelection);
}

// A file dragged from a file manager must find no text field to drop on: the field would take it with
// the action the source proposed, a move included.
TEST(OpenPanel, ItsTextFieldIsNoDropTarget)
{
    SequenceAwareOpenPanel panel(nullptr);
    const QList<QLineEdit *> fields = panel.findChildren<QLineEdit *>();
    ASSERT_FALSE(fields.isEmpty());
    for (const QLineEdit *field : fields)
        EXPECT_FALSE(field->acceptDrops()) << field->objectName().toStdString();
}

// Size, type and date are shown whole; the name column takes what is left.
TEST(OpenPanel, ItsSizeTypeAndDateColumnsAreNotCutOff)
{
    QTemporaryDir dir;
    for (const char *name : {"A0001.tga", "clip.mov", "transport.ts"})
        touch(dir.filePath(QLatin1String(name)));
    SequenceAwareOpenPanel panel(nullptr);
    panel.show();
    panel.setFolder(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(panel, QStringLiteral("transport.ts")).isValid(); },
                                TestWait::hangMs));
    QTreeView *list = panel.list();
    // The first text shown narrower than it needs, or none.
    const auto cutOff = [list]() -> QString {
        QStyleOptionViewItem option;
        option.initFrom(list);
        const QAbstractItemModel *model = list->model();
        for (int column = 1; column < model->columnCount(list->rootIndex()); ++column) {
            for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
                const QModelIndex index = model->index(row, column, list->rootIndex());
                if (list->header()->sectionSize(column)
                    < list->itemDelegate()->sizeHint(option, index).width())
                    return index.data().toString();
            }
        }
        return {};
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return cutOff().isEmpty(); }, TestWait::hangMs))
        << cutOff().toStdString();
}
