#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class PrivateFolder;

// What becomes of what came into an output's private folder from the output's name (the earlier
// output, or whatever else stood there) and of the run's own output that came back: put back, removed,
// or kept in sight. The one place that decides, for a live run and for a dead one's recovery alike.
//
// The contract:
// - Removed only when the new output is known to stand in its place, and only when it is the earlier
//   output the run held from its check of the name and may replace (ExistingOutput): a file or a
//   link as it is, a folder its own frames and what file managers leave beside them. Whatever else
//   such a folder holds is kept in sight. The run's own output that came back from the name is removed
//   the same way.
// - Anything else that stood at the name when the new output moved in is kept whole, in sight.
// - Put back when the run failed or never placed its output: to its name when nothing stands there,
//   or when the run's own output does, as proven (the two change places and that output is removed);
//   else kept whole, in sight.
// - Kept in sight: moved into the destination as "<name> (kept)", "<name> (kept 2)" … "(kept 99)" and,
//   should all of those be taken (maybe on purpose), "<name> (kept <12 random hex digits>)"; each one
//   shortened to the drive's limit on names by cutting the name where a character, as a person reads
//   it, ends, before the mark. Nothing is ever moved over something else.
// - Each thing kept in sight adds a line to `notes` (for the log) saying where; with Say::everything
//   each thing removed or put back does too. What cannot be moved out at all stays in the private
//   folder, whose lock then stays for the next look, and the line says so.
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
};
// What the lines say: a live run says only what it kept in sight (its row and its log tell the rest in
// words of their own); the recovery of a dead run says everything it did.
enum class Say { kept, everything };

// Puts the entry `entry` of `folder` back at the output's name, as above.
bool putBack(const PrivateFolder &folder, const char *entry, Say say, QStringList &notes);
// The new output stands at the name: the entry `entry` of `folder`, which came in from there, is
// removed as far as it is the output's own when it is the earlier output the run held (`held`), and is
// kept whole in sight otherwise (it took the name).
bool settle(const PrivateFolder &folder, const char *entry, bool held, Say say, QStringList &notes);
// The run's own output, which came back from the name (the entry `entry` of `folder`): removed as far
// as it is the output's own.
bool dropReturned(const PrivateFolder &folder, const char *entry, Say say, QStringList &notes);
// The run's own output that never left the private folder (the entry `entry` of `folder`): nobody else
// ever reached it, so it goes whole.
bool removeUnfinished(const PrivateFolder &folder, const char *entry, Say say, QStringList &notes);
// Keeps the entry `entry` of `folder` whole, in sight.
bool keepWhole(const PrivateFolder &folder, const char *entry, Kept why, QStringList &notes);
// What nothing tells apart (the earlier output or the run's own): moved to the output's name when
// nothing stands there, kept whole in sight otherwise; never removed.
bool placeOrKeep(const PrivateFolder &folder, const char *entry, QStringList &notes);
// The visible name "<name> (kept)" (`mark` empty) or "<name> (kept <mark>)" in at most `limit` bytes.
QByteArray keptName(const QString &name, const QString &mark, qsizetype limit);
} // namespace ReplacedOutput
