/*
 * Helpers for tests in which a second user races the engine in a shared destination. They fork a
 * child that drops to otherUser and runs a body. They read, list and snapshot what ends up in the
 * destination, so tests can compare it before and after. They drive an engine held at named steps
 * and build the jobs the tests send. asOtherUser chains startChild, signalReady and exitOf: the
 * child writes one byte down a pipe before changing user, the parent waits for that byte, then
 * polls for the child's exit code.
 */
#include "SharedDestinationSupport.h"

#include "ConvertFixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

bool isRoot()
{
    return ::geteuid() == 0;
}

bool becomeOtherUser()
{
    // Order matters: once setuid drops root, the process may no longer change its groups or gid,
    // so supplementary groups and gid go first.
    return ::setgroups(0, nullptr) == 0 && ::setgid(otherUser) == 0 && ::setuid(otherUser) == 0;
}

pid_t startChild(const std::function<int(int ready)> &body)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    // In the child the body's return value becomes the exit status through _exit, which skips the
    // exit handlers and stdio flushing inherited from the parent.
    if (pid == 0) {
        ::close(ready[0]);
        ::_exit(body(ready[1]));
    }
    ::close(ready[1]);
    pollfd wait {ready[0], POLLIN, 0};
    char byte = 0;
    // The child counts as started only if its byte arrives within limitMs. If fork failed, pid is
    // -1 and is returned as is. If the child exits without writing, read sees end of file, and the
    // child is killed and reaped.
    const bool started = pid > 0 && ::poll(&wait, 1, limitMs) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void signalReady(int ready)
{
    // The result is ignored: a failed write reaches the parent as end of file, and startChild then
    // kills the child.
    [[maybe_unused]] const ssize_t written = ::write(ready, "r", 1);
    ::close(ready);
}

int exitOf(pid_t pid)
{
    int status = 0;
    // Polls every 10 ms, at most limitMs / 10 times. A child ended by a signal, or one still
    // running at the limit and then killed, yields -1.
    for (int waited = 0; waited < limitMs; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

int asOtherUser(const std::function<int()> &body)
{
    return exitOf(startChild([&](int ready) {
        signalReady(ready);
        // 255 when the switch to the other user fails, so a caller expecting 0 sees failure. The
        // tests' own bodies use small codes such as 1 to 5 to tell which step failed.
        return becomeOtherUser() ? body() : 255;
    }));
}

bool runTool(const QString &program, const QStringList &arguments, QString &out)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(limitMs);
    out = QString::fromLocal8Bit(process.readAll()).trimmed();
    // Success needs all three: finished within limitMs, a normal exit and exit code 0. On failure
    // the exit code or Qt's error string is appended to the output.
    const bool ok = ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        out += QStringLiteral(" (%1)").arg(ended ? QStringLiteral("exit %1").arg(process.exitCode())
                                                 : process.errorString());
    return ok;
}

bool unmountWhenFree(const QString &mountPoint, QString &out)
{
    const QDeadlineTimer deadline(limitMs);
    do {
        // Retried every 100 ms until limitMs passes, since umount fails while the mount is still
        // in use; out keeps the text of the last attempt.
        if (runTool("umount", {mountPoint}, out))
            return true;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

std::string listed(const QStringList &names)
{
    return names.join(QStringLiteral(", ")).toStdString();
}

QStringList hiddenIn(const QString &dest)
{
    // Private folders are the entries named .orvane-*; QDir::Hidden is needed because those names
    // start with a dot.
    return QDir(dest).entryList({".orvane-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

QString theOnePrivateFolder(const QString &dest)
{
    const QStringList made = hiddenIn(dest);
    // Empty when there are none or more than one, which the tests check with isEmpty.
    return made.size() == 1 ? made.first() : QString();
}

QStringList outputsIn(const QString &dest)
{
    QStringList names;
    for (const QString &name : entriesOf(dest)) {
        if (!name.startsWith("Orvane_Log_"))
            names.append(name);
    }
    return names;
}

QStringList logsIn(const QString &dest)
{
    return QDir(dest).entryList({"Orvane_Log_*"}, QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
}

QString logText(const QString &dest)
{
    QString text;
    for (const QString &name : logsIn(dest))
        text += QString::fromUtf8(contentOf(dest + u'/' + name));
    return text;
}

QString removedUnfinished(const QString &name)
{
    return QStringLiteral("Removed an unfinished %1 that a stopped run left.").arg(name);
}

QString backAtItsName(const QString &name)
{
    return QStringLiteral("The earlier %1 that a stopped run had moved aside is back at its name.").arg(name);
}

QString earlierRemoved(const QString &name)
{
    return QStringLiteral("Removed the earlier %1 that a stopped run had replaced.").arg(name);
}

QList<QByteArray> keptContents(const QString &dest, const QString &name)
{
    QList<QByteArray> kept;
    for (const QString &entry : outputsIn(dest)) {
        // Catches "name (kept)" and any name that continues after "(kept". A folder counts as
        // "<folder>", and the result is sorted so the order of the names does not matter.
        if (entry.startsWith(name + " (kept"))
            kept.append(S_ISDIR(modeOf(dest + u'/' + entry)) ? QByteArray("<folder>")
                                                             : contentOf(dest + u'/' + entry));
    }
    return sorted(kept);
}

QList<QByteArray> sorted(QList<QByteArray> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

QString checkLogOf(const QString &dest)
{
    QString text;
    for (const QString &name : logsIn(dest)) {
        const QString log = QString::fromUtf8(contentOf(dest + u'/' + name));
        // Only logs whose text opens with this heading count, so conversion logs are left out.
        if (log.startsWith(QLatin1String("Orvane check of the output names")))
            text += log;
    }
    return text;
}

QJsonObject checkNames(const QString &dest)
{
    EngineProcess engine;
    return engine.call("validate", validateArgs("", dest, {}), limitMs);
}

bool isSymlink(const QString &path)
{
    return S_ISLNK(modeOf(path));
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    // lstat reports a symlink as itself, not its target. A missing path gives 0, which no S_IS
    // test accepts.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

QStringList snapshotOf(const QString &path)
{
    // Each line holds a relative path, its octal mode and, for regular files, its content in
    // base64: a file a.txt of mode 0100644 holding "hi" gives "a.txt 100644 aGk=". The "." line
    // records the folder's own mode, and sorting removes the iteration order.
    QStringList lines {QStringLiteral(". %1").arg(modeOf(path), 0, 8)};
    QDirIterator it(path,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        const mode_t mode = modeOf(entry);
        lines.append(QStringLiteral("%1 %2 %3")
                         .arg(QDir(path).relativeFilePath(entry))
                         .arg(mode, 0, 8)
                         .arg(S_ISREG(mode) ? QString::fromLatin1(contentOf(entry).toBase64()) : QString()));
    }
    lines.sort();
    return lines;
}

std::optional<QJsonObject> replyGoingOn(EngineProcess &engine,
                                        qint64 id,
                                        int &pauses,
                                        int timeoutMs,
                                        const std::function<void(const QString &step)> &atPause)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A timeout of 0 only picks up a reply that has already arrived.
        if (std::optional<QJsonObject> reply = engine.waitForReply(id, 0))
            return reply;
        // An engine that has exited without replying will never reply, so the loop stops early.
        if (!engine.isRunning())
            return std::nullopt;
        // Seen the moment the engine stops there, or any line that may be the reply.
        const QString step = engine.waitForPause(20);
        if (!step.isEmpty()) {
            // Each pause is counted and handed to atPause, then resumed so the run goes on.
            ++pauses;
            if (atPause)
                atPause(step);
            engine.resume();
        }
    }
    return std::nullopt;
}

QJsonObject lastItem(const EngineProcess &engine, qsizetype from, const QString &row)
{
    QJsonObject last;
    for (const QJsonObject &event : engine.events().mid(from)) {
        // Later events overwrite earlier ones, so the row's final state is returned; an empty
        // object if the row never appeared.
        if (event["event"] == "item" && event["id"] == row)
            last = event;
    }
    return last;
}

bool holdsOnlyFrames(const QString &folder, const QString &base)
{
    const QStringList names = entriesOf(folder);
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The i-th entry, in the order entriesOf gives, must be the regular file
        // base_000(i+1).tga. With base "shot", the entries shot_0001.tga and shot_0003.tga fail at
        // the second. An empty folder gives false.
        if (names[i] != QStringLiteral("%1_%2.tga").arg(base).arg(i + 1, 4, 10, QChar(u'0'))
            || !S_ISREG(modeOf(folder + u'/' + names[i])))
            return false;
    }
    return !names.isEmpty();
}

QJsonObject quickJob(const QString &dest, const QString &number)
{
    return makeJob("Kahuna SWS", "720p50", dest, {{"still", ConvertFixtures::path("plain.png"), number}});
}

QJsonObject shotJob(const QString &dest)
{
    return makeJob(
        "TGA Sequence", "720p50", dest, {{"clip", ConvertFixtures::path("keyed.mov"), "", "shot.mov"}});
}

QJsonObject stillShotJob(const QString &dest)
{
    return makeJob(
        "TGA Sequence", "720p50", dest, {{"still", ConvertFixtures::path("plain.png"), "", "shot.png"}});
}

namespace {

// Installs a filter on this process and what it runs: renameat2 with RENAME_EXCHANGE fails with EINVAL.
bool refuseExchange()
{
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    // A call from another architecture is allowed before the syscall number is looked at, since
    // numbers differ between architectures. A syscall other than renameat2 jumps three ahead to
    // allow. Otherwise the flags decide: with the RENAME_EXCHANGE bit set the call returns EINVAL.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        // The flags, the fifth argument (its low half).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 4 * sizeof(__u64)),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_EXCHANGE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // PR_SET_NO_NEW_PRIVS lets the filter be installed without CAP_SYS_ADMIN; the filter then
    // stays across fork and exec.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

std::function<void(QProcess &)> withoutExchange()
{
    return [](QProcess &process) {
        // Runs in the child between fork and exec. It exits with 127 if the filter cannot be
        // installed, so the engine never runs without it.
        process.setChildProcessModifier([] {
            if (!refuseExchange())
                ::_exit(127);
        });
    };
}

bool killedAt(const QJsonObject &job,
              const QStringList &steps,
              const std::function<bool(const QString &step)> &meanwhile,
              const std::function<void(QProcess &)> &setUp)
{
    // The engine must stop at every step of steps, in order. A stop anywhere else, or meanwhile
    // returning false, ends with false.
    EngineProcess doomed({}, EngineProcess::pausingAt(steps), setUp);
    doomed.send("convert", job);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString step = doomed.waitForPause();
        if (step != steps[i]) {
            ADD_FAILURE() << "the engine did not stop at " << steps[i].toStdString() << " but at \""
                          << step.toStdString() << "\"; its row: "
                          << lastItem(doomed, 0, "row1")["message"].toString().toStdString() << "; "
                          << doomed.standardError().right(400).toStdString();
            return false;
        }
        if (meanwhile && !meanwhile(step))
            return false;
        // The last step is never resumed: SIGKILL arrives while the engine is held there, so the
        // run dies with its work at that step.
        if (i + 1 < steps.size())
            doomed.resume();
    }
    ::kill(pid_t(doomed.processId()), SIGKILL);
    doomed.closeInputAndWait(limitMs);
    return true;
}

void makeFootage(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(path + "/day1"));
    ::chmod(QFile::encodeName(path).constData(), 0755);
    writeFile(path + "/notes.txt", "Shot list.\n");
    writeFile(path + "/day1/take1.mov", "take one");
}

void expectFootage(const QString &path)
{
    EXPECT_EQ(contentOf(path + "/notes.txt"), "Shot list.\n") << path.toStdString();
    EXPECT_EQ(contentOf(path + "/day1/take1.mov"), "take one") << path.toStdString();
    // An exact listing, so any entry added to the footage fails the check.
    EXPECT_EQ(listed(entriesOf(path)), "day1, notes.txt") << path.toStdString();
}
