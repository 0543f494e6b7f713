#pragma once

#include "EngineProcess.h"
#include "TestWait.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

// What the tests of a destination that other users write into share: the other user's side, run in a
// forked child under uid 65534 (only root can become it), and looks at what a run left in a folder.

constexpr uid_t otherUser = 65534; // the second local user, B
constexpr int limitMs = TestWait::hangMs; // how long anything may take before it counts as hung

bool isRoot();
// In a forked child: becomes the other user for good.
bool becomeOtherUser();
// Starts `body` in a forked child, which ends with what `body` returns; returns once the child has
// written to the descriptor it is given (it is ready), -1 when it never did.
pid_t startChild(const std::function<int(int ready)> &body);
void signalReady(int ready);
// The exit status of the child `pid`; -1 when it did not end by itself within the limit (it is killed).
int exitOf(pid_t pid);
// Runs `body` as the other user in a child and gives what it returns (255 when it could not become
// that user, -1 when it hung).
int asOtherUser(const std::function<int()> &body);

// Runs a system tool (mount, losetup, mkfs…) and waits for it; its merged output, with the exit status
// added when it failed, goes to `out`. True when it ran and exited with 0.
bool runTool(const QString &program, const QStringList &arguments, QString &out);
// Unmounts `mountPoint`, trying again while it is still busy for a moment (a program that just closed a
// file on it) up to the hang bound; `out` as for runTool(). True when it was unmounted.
bool unmountWhenFree(const QString &mountPoint, QString &out);

QByteArray contentOf(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
// A list as one line, for readable failures.
std::string listed(const QStringList &names);
// The names the engine keeps hidden while it works (".orvane-…") in `dest`.
QStringList hiddenIn(const QString &dest);
// The one private folder in `dest` (of a run held at a step); empty when there is none or several.
QString theOnePrivateFolder(const QString &dest);
// Names in `dest` but the run logs.
QStringList outputsIn(const QString &dest);
QStringList logsIn(const QString &dest);
// The lines recovery writes where nobody else can reach into a dead run's private folder.
QString removedUnfinished(const QString &name);
QString backAtItsName(const QString &name);
QString earlierRemoved(const QString &name);
// What each "<name> (kept…)" in `dest` holds (a file's bytes, "<folder>" for a folder), sorted.
QList<QByteArray> keptContents(const QString &dest, const QString &name);
QList<QByteArray> sorted(QList<QByteArray> list);
// Every log in `dest`, one after the other.
QString logText(const QString &dest);
// The logs a check of the names wrote into `dest`, one after the other.
QString checkLogOf(const QString &dest);
// Sends "validate" for `dest` to a fresh engine and waits for its reply (the check of the names, which
// first puts right what dead runs left there); gives the reply's result.
QJsonObject checkNames(const QString &dest);
bool isSymlink(const QString &path);
// The lstat mode; 0 when nothing is there.
mode_t modeOf(const QString &path);
// Everything under `path` (not following links), one line per entry with its kind, mode and bytes: two
// equal snapshots mean nothing in it was added, removed, changed or moved.
QStringList snapshotOf(const QString &path);

// Waits for the reply to `id` from an engine that may stop at steps on the way, letting it go on from
// each as soon as it is seen, after `atPause` (when given) has acted at that step; gives the reply
// (nothing when none came within `timeoutMs`) and adds the pauses to `pauses`.
std::optional<QJsonObject> replyGoingOn(EngineProcess &engine,
                                        qint64 id,
                                        int &pauses,
                                        int timeoutMs = limitMs,
                                        const std::function<void(const QString &step)> &atPause = {});

// The last "item" event of `row` among the events from `from` on.
QJsonObject lastItem(const EngineProcess &engine, qsizetype from, const QString &row);
// Whether the frames in `folder` are exactly <base>_0001.tga … in order, plain files every one.
bool holdsOnlyFrames(const QString &folder, const QString &base);

// One row made of a still: quick.
QJsonObject quickJob(const QString &dest, const QString &number = QStringLiteral("1"));
// A TGA Sequence of the 4-frame clip named "shot".
QJsonObject shotJob(const QString &dest);
// A TGA Sequence of one frame (of a still) named "shot": told apart from shotJob's by its frame count.
QJsonObject stillShotJob(const QString &dest);

// For EngineProcess's `setUp`: the engine runs as on a drive that cannot exchange two names in one
// step (every renameat2 with RENAME_EXCHANGE it makes fails with EINVAL, as on FAT).
std::function<void(QProcess &)> withoutExchange();
// Runs `job` in an engine held at each of `steps` in turn (ORVANE_BRIDGE_PAUSE_AT), lets `meanwhile` act
// at each pause (given the step; false fails), and kills the engine outright (SIGKILL) at the last. False
// when a pause never came or `meanwhile` failed.
bool killedAt(const QJsonObject &job,
              const QStringList &steps,
              const std::function<bool(const QString &step)> &meanwhile = {},
              const std::function<void(QProcess &)> &setUp = {});

// Makes A's folder "footage" (mode 0755): notes.txt and day1/take1.mov.
void makeFootage(const QString &path);
void expectFootage(const QString &path);
