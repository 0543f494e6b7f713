
/*
 * Tests the support features. SupportDetails::gather builds a plain-text block of facts about the
 * program, machine, settings, loaded files and destination, and finds the newest log in that
 * destination. SupportMail builds the mailto draft and its full body, and SupportSheet presents
 * the dialog, copies text and hands the draft to the desktop. UserManual and FileManager turn
 * failed hand-offs into sentences. DesktopOpener::setProgram swaps the external opener, with
 * /bin/true and /bin/false standing for success and failure, and each test sets it back to nullopt
 * before returning.
 */
#include "Orvane/app/Support.h"
#include "Orvane/app/SupportDetails.h"
#include "Orvane/app/SupportMail.h"
#include "Orvane/app/SupportSheet.h"
#include "Orvane/app/UserManual.h"
#include "Orvane/platform/DesktopOpener.h"
#include "Orvane/platform/FileManager.h"
#include "TestWait.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Produces clip1.mov up to clipN.mov; a count of zero gives an empty list.
QStringList names(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("clip%1.mov").arg(i);
    return list;
}

QStringList factLines(const SupportDetails &details)
{
    return details.text.split(u'\n');
}

TEST(SupportDetailsGather, FactsBlock)
{
    const SupportDetails details = SupportDetails::gather(
        OutputFormat::kahunaSWS, QStringLiteral("1080i50"), true, false, names(3), std::nullopt);
    const QStringList lines = factLines(details);
    // With 3 files there are 11 lines: three about the program and machine, four settings, the
    // Files heading and one line per name. No empty line follows, so the block ends without a
    // newline.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "Orvane " ORVANE_VERSION);
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_TRUE(lines[2].startsWith("Machine: "));
    EXPECT_EQ(lines.mid(3),
              QStringList({"Output format: Kahuna SWS",
                           "Video standard: 1080i50",
                           "Include audio: yes",
                           "Ignore key: no",
                           "Files (3):",
                           "  clip1.mov",
                           "  clip2.mov",
                           "  clip3.mov"}));
    // With no destination there is no folder to find a log in.
    EXPECT_FALSE(details.logURL);
}

TEST(SupportDetailsGather, NameCountsAndStandardLine)
{
    // Only the last lines of each case are compared. With no files, the Ignore key line comes just
    // before "none loaded". All 20 names are listed. Of 25 names the first 20 are listed, then a
    // line counting the 5 left over.
    const struct
    {
        int count;
        OutputFormat format;
        QStringList tail;
    } cases[] = {
        {0, OutputFormat::quicktime, {"Ignore key: yes", "Files: none loaded"}},
        {20, OutputFormat::kahunaSWS, {"  clip19.mov", "  clip20.mov"}},
        {25, OutputFormat::kahunaSWS, {"  clip20.mov", "  \u2026 and 5 more"}},
    };
    for (const auto &c : cases) {
        const SupportDetails details = SupportDetails::gather(
            c.format, QStringLiteral("720p50"), false, true, names(c.count), std::nullopt);
        const QStringList lines = factLines(details);
        EXPECT_EQ(lines.mid(lines.size() - c.tail.size()), c.tail) << c.count;
        // The standard line appears exactly when the format's showsVideoStandard() says so.
        EXPECT_EQ(details.text.contains("Video standard: 720p50"), c.format.showsVideoStandard()) << c.count;
        if (c.count > 0) {
            // Listed names are counted by their indented line start: min(25, 20) = 20 for the
            // longest list.
            EXPECT_EQ(details.text.count(QStringLiteral("\n  clip")), std::min(c.count, 20));
        }
    }
}

TEST(SupportDetailsGather, DestinationLineAndNewestLog)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Out put"));
    // A folder whose name matches the log prefix must not be picked as a log.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Orvane_Log_9_folder")));
    // The last four names differ in case, have text before the prefix, or start with a dot; none
    // is picked even where "zzz" would sort last.
    for (const char *name : {"Orvane_Log_2026-01-02.txt",
                             "Orvane_Log_2026-01-10.txt",
                             "Orvane_Log_Z.txt",
                             "orvane_log_zzz.txt",
                             "old Orvane_Log_zzz.txt",
                             ".Orvane_Log_hidden"}) {
        QFile file(folder + u'/' + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const SupportDetails details = SupportDetails::gather(
        OutputFormat::kahunaSWS, {}, true, false, {}, QUrl::fromLocalFile(folder + QStringLiteral("/")));
    EXPECT_TRUE(details.text.contains("\nDestination: " + folder + "\n"));
    ASSERT_TRUE(details.logURL);
    // Capitals sort before small letters and digits before both.
    EXPECT_EQ(details.logURL->toLocalFile(), folder + QStringLiteral("/Orvane_Log_Z.txt"));

    // A missing folder yields no log.
    EXPECT_FALSE(SupportDetails::newestLog(dir.filePath(QStringLiteral("missing"))));
    // Even a folder that cannot be listed still gets a Destination line.
    const SupportDetails unlisted = SupportDetails::gather(
        OutputFormat::kahunaSWS, {}, true, false, {}, QUrl::fromLocalFile(dir.filePath("missing")));
    EXPECT_TRUE(unlisted.text.contains("Destination: "));
    EXPECT_FALSE(unlisted.logURL);
}

// Decodes a mailto URL the way a mail application does: split the query at "&" and "=", then
// percent-decode each value as UTF-8.
QMap<QString, QString> mailFields(const QUrl &url)
{
    QMap<QString, QString> fields;
    const QByteArray encoded = url.toEncoded();
    const QByteArray query = encoded.mid(encoded.indexOf('?') + 1);
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        fields.insert(QString::fromUtf8(pair.left(eq)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
    }
    // The recipient lies between the seven characters of "mailto:" and the '?'.
    fields.insert(
        QStringLiteral("to"),
        QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.mid(7, encoded.indexOf('?') - 7))));
    return fields;
}

TEST(SupportMailDraft, AwkwardCharactersRoundTrip)
{
    const QString subject = QStringLiteral("Orvane problem report");
    // The body mixes characters with meaning in a query (+, &, =, #, %, ?), accented and CJK
    // letters, an emoji, a CRLF and edge spaces, all of which must come back unchanged.
    const QString body = QStringLiteral("a+b & c=d #1 100% ?x\nZürich 東京 🎬\r\n  end ");
    const QUrl url = SupportMail::draftURL(QStringLiteral("help@orvane.example"), subject, body);
    ASSERT_TRUE(url.isValid());
    const QByteArray encoded = url.toEncoded();
    // The prefix shows that spaces become %20 rather than '+', and that '+' and '&' are
    // percent-encoded, so they neither end the field nor read as spaces.
    EXPECT_TRUE(
        encoded.startsWith("mailto:help@orvane.example?subject=Orvane%20problem%20report&body=a%2Bb%20%26"))
        << encoded.constData();
    const auto fields = mailFields(url);
    EXPECT_EQ(fields.value("to"), "help@orvane.example");
    EXPECT_EQ(fields.value("subject"), subject);
    EXPECT_EQ(fields.value("body"), body);
    EXPECT_EQ(fields.size(), 3);
    // The desktop portal reads the draft through QUrlQuery.
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
}

TEST(SupportMailDraft, FullBody)
{
    // The written text and the facts are joined by a "----" line. Empty text drops the blank gap,
    // while whitespace-only text is kept as typed and followed by the gap.
    EXPECT_EQ(SupportMail::fullBody({}, "F"), "----\nF");
    EXPECT_EQ(SupportMail::fullBody("x", "F"), "x\n\n----\nF");
    EXPECT_EQ(SupportMail::fullBody(" \n", "F"), " \n\n\n----\nF");
}

// Receiver for QDesktopServices::setUrlHandler, which calls the named invokable "open" with each
// URL instead of launching a mail application.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
    Q_INVOKABLE void open(const QUrl &url) { urls.append(url); }
};

TEST(SupportSheetTest, CopyKeepsTheSheetAndOpenEmailClosesIt)
{
    // Qt's own hand-off, so the draft reaches the handler registered here.
    DesktopOpener::setProgram(QString());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");

    Support support;
    QSignalSpy changes(&support, &Support::sheetChanged);
    // Setting the same kind twice emits sheetChanged only once.
    support.setSheet(SupportKind::feature);
    support.setSheet(SupportKind::feature);
    EXPECT_EQ(changes.count(), 1);

    QWidget window;
    window.show();
    SupportDetails details {QStringLiteral("Orvane 1\nFiles: none loaded"), std::nullopt};
    // The sheet is built over the window for Support's current kind, here a feature suggestion.
    QPointer<SupportSheet> sheet = SupportSheet::present(&window, support, details);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), "Suggest a Feature");
    QStringList buttons;
    for (auto *button : sheet->findChildren<QPushButton *>())
        if (button->isVisibleTo(sheet))
            buttons << button->text();
    EXPECT_EQ(buttons, QStringList({"Copy Details", "Cancel", "Open Email"})); // no log: no log button
    // A file dragged from a file manager finds no editable text to drop on: the editor would take it with
    // the action the source proposed, a move included.
    for (const QPlainTextEdit *field : sheet->findChildren<QPlainTextEdit *>())
        if (!field->isReadOnly())
            EXPECT_FALSE(field->acceptDrops() || field->viewport()->acceptDrops())
                << field->objectName().toStdString();

    // Taken as typed: a no-break space stays one, and lines stay lines.
    sheet->findChild<QPlainTextEdit *>("written")->setPlainText(QStringLiteral("More &\u00a0better\nnow"));
    // Copies the full body of the typed text and the details, and the sheet stays open.
    sheet->copyDetails();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("More &\u00a0better\nnow\n\n----\nOrvane 1\nFiles: none loaded"));
    EXPECT_TRUE(sheet->isVisible());

    // Hands the draft to the registered handler, clears Support's kind and schedules the sheet's
    // deletion.
    sheet->openDraft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return catcher.urls.size() == 1; }, TestWait::hangMs));
    // The mailed body equals what was copied, so both paths build the same full body.
    EXPECT_EQ(mailFields(catcher.urls.first()).value("body"), QGuiApplication::clipboard()->text());
    EXPECT_EQ(mailFields(catcher.urls.first()).value("subject"), "Orvane feature suggestion");
    EXPECT_FALSE(support.sheet());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
    // The URL handler and the opener override are global, so both are reset for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    DesktopOpener::setProgram(std::nullopt);
}

// A desktop without a mail application: the opener says nothing opened the draft.
TEST(SupportSheetTest, ADraftNoMailApplicationTookKeepsTheSheetAndTheText)
{
    DesktopOpener::setProgram(QStringLiteral("/bin/false"));
    Support support;
    support.setSheet(SupportKind::problem);
    QWidget window;
    window.show();
    QPointer<SupportSheet> sheet
        = SupportSheet::present(&window, support, {QStringLiteral("Orvane 1"), std::nullopt});
    ASSERT_TRUE(sheet);
    // The failure notice exists from the start but stays hidden until a draft fails.
    QWidget *notice = sheet->findChild<QWidget *>("openFailure");
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisibleTo(sheet));
    sheet->findChild<QPlainTextEdit *>("written")->setPlainText(QStringLiteral("It stopped at frame 12"));

    QSignalSpy failed(sheet.data(), &SupportSheet::draftFailed);
    sheet->openDraft();
    // The failure arrives asynchronously through draftFailed, after the external program has
    // exited.
    ASSERT_TRUE(failed.wait(TestWait::hangMs));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(support.sheet());
    EXPECT_TRUE(notice->isVisibleTo(sheet));
    EXPECT_EQ(sheet->written(), QStringLiteral("It stopped at frame 12"));

    // Puts To and Subject lines ahead of the full body, so the whole message can be pasted into
    // any mail client by hand.
    sheet->findChild<QPushButton *>("copyWithAddress")->click();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("To: ") + sheet->address() + QStringLiteral("\nSubject: ")))
        << copied.toStdString();
    EXPECT_TRUE(copied.endsWith(sheet->fullBody()));
    sheet->close();
    DesktopOpener::setProgram(std::nullopt);
}

TEST(DesktopHandOffTest, AFailedHandOffIsSaidWithWhatCouldNotBeOpened)
{
    // The manual: opened when a viewer takes it, else a sentence with its path.
    ASSERT_TRUE(UserManual::path());
    DesktopOpener::setProgram(QStringLiteral("/bin/true"));
    // With /bin/true the viewer succeeds and open() returns no message. With /bin/false it returns
    // a sentence that contains the manual's path.
    EXPECT_EQ(QCoro::waitFor(UserManual::open()), std::nullopt);
    DesktopOpener::setProgram(QStringLiteral("/bin/false"));
    const auto manual = QCoro::waitFor(UserManual::open());
    ASSERT_TRUE(manual);
    EXPECT_TRUE(manual->contains(*UserManual::path())) << manual->toStdString();

    // The file manager: with no file manager on the session bus (none in tests) the folder is opened
    // instead, and when that fails too the user is told which entry could not be shown.
    QStringList said;
    // The handler receives the failure sentence in place of a message box, and it is cleared
    // afterwards.
    FileManager::setFailureHandler([&said](const QString &message) { said << message; });
    FileManager::reveal(QStringLiteral("/tmp/some clip.mov"));
    // Reported asynchronously, only after the fallback opener has failed as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() == 1; }, TestWait::hangMs));
    EXPECT_TRUE(said.first().contains(QStringLiteral("/tmp/some clip.mov")));
    FileManager::setFailureHandler({});
    DesktopOpener::setProgram(std::nullopt);
}

} // namespace

#include "SupportTest.moc"
