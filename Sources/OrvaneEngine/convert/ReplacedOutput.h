#pragma once

#include "Orvane/engine/NameLimit.h"

#include <QByteArray>
#include <QString>

#include <functional>

class PrivateFolder;

// What becomes of what came into an output's private folder from the output's name (the earlier
// output, or whatever else stood there) and of the run's own output that came back: put back, removed,
// or kept in sight. The one place that decides, for a live run and for a dead one's recovery alike.
//
// The contract:
// - Removed only when the caller sees the new output stand whole at the name (a live run: it just moved
//   it there; recovery: it looked now), and only when it is the earlier output the run held from its
//   check of the name and may replace (ExistingOutput): a file or a link as it is, a folder its own
//   frames and what file managers leave beside them. Whatever else such a folder holds is kept in sight.
//   The run's own output that came back from the name is removed the same way.
// - Anything else that stood at the name when the new output moved in is kept whole, in sight.
// - Put back when the run failed or never placed its output: to its name when nothing stands there,
//   or when the run's own output does, as proven (the two change places and that output is removed);
//   else kept whole, in sight.
// - Kept in sight: moved into the destination as "<name> (kept)", "<name> (kept 2)" … "(kept 99)" and,
//   should all of those be taken (maybe on purpose), "<name> (kept <12 random hex digits>)"; each one
//   shortened to the drive's limit on names by cutting the name where a character, as a person reads
//   it, ends, before the mark. Nothing is ever moved over something else.
// - Each thing kept in sight gives a line to `notes` saying where; with Say::everything or Say::found
//   each thing removed or put back does too. A line goes out the moment what it says is done, so that
//   an engine killed on the way has said all it did. What cannot be moved out at all stays in the
//   private folder, whose lock then stays for the next look, and the line says so.
// Each function returns false when something is still hidden in the private folder. Plain functions,
// used by the thread that uses the folder.
namespace ReplacedOutput {
// Why something is kept in sight, for its line in the log.
enum class Kept {
    couldNotGoBack, // it was to go back to its name, which something else had taken
    tookTheName, // it took the output's name while the output was written
    leftAside, // a run that stopped had moved it aside, at a step that does not tell more
    unfinished, // a run that stopped was writing it, by a record that does not tell more
    earlierOrUnfinished, // a run that stopped left it, and nothing tells which of the two it is
    unexplained, // it is in a stopped run's private folder, and its record does not explain it
    notNamed, // it is in a private folder that its record does not name (renamed, a copy, moved here)
    noRecord, // it is in a private folder without a record that can be read
};
// What the lines say: a live run says only what it kept in sight (its row and its log tell the rest in
// words of their own); the recovery of a dead run says everything it did: in words of what happened
// where nobody else can have reached into its private folder (Say::everything), and where others can
// (a drive that shows every entry as the user's) only what it found, where, and what it did with it
// (Say::found): nothing there tells whose an entry is or which run left it.
enum class Say { kept, everything, found };
// Where each line goes, the moment what it says is done.
using Notes = std::function<void(const QString &line)>;

// Puts the entry `entry` of `folder` back at the output's name, as above.
bool putBack(const PrivateFolder &folder, const char *entry, Say say, const Notes &notes);
// The new output stands at the name: the entry `entry` of `folder`, which came in from there, is
// removed as far as it is the output's own when it is the earlier output the run held (`held`), and is
// kept whole in sight otherwise (it took the name).
bool settle(const PrivateFolder &folder, const char *entry, bool held, Say say, const Notes &notes);
// The run's own output, which came back from the name (the entry `entry` of `folder`): removed as far
// as it is the output's own.
bool dropReturned(const PrivateFolder &folder, const char *entry, Say say, const Notes &notes);
// The run's own output that never left the private folder (the entry `entry` of `folder`): nobody else
// ever reached it, so it goes whole.
bool removeUnfinished(const PrivateFolder &folder, const char *entry, Say say, const Notes &notes);
// Keeps the entry `entry` of `folder` whole, in sight, under a name made from `name` (the output's
// name when empty).
bool keepWhole(const PrivateFolder &folder,
               const char *entry,
               Kept why,
               Say say,
               const Notes &notes,
               const QString &name = {});
// Keeps the private folder `folder` itself whole, in sight, under a name made from the output's (a folder
// that holds more than a run makes in it, and that is not its record's: Kept::notNamed or Kept::noRecord).
bool keepFolderInSight(PrivateFolder &folder, Kept why, const Notes &notes);
// What nothing tells apart (the earlier output or the run's own): moved to the output's name when
// nothing stands there, kept whole in sight otherwise; never removed.
bool placeOrKeep(const PrivateFolder &folder, const char *entry, Say say, const Notes &notes);
// The visible name "<name> (kept)" (`mark` empty) or "<name> (kept <mark>)" that `limit` takes, counted
// as its drive counts a name's length.
QByteArray keptName(const QString &name, const QString &mark, const NameLimit::Rule &limit);
} // namespace ReplacedOutput
