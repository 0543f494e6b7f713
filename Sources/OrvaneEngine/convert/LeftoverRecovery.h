#pragma once

#include <QString>
#include <QStringList>

// Puts right what runs of this user that died (killed, or the machine stopped) left in a destination.
// It acts only on private folders that it can open without following links, that are this user's by
// the rule of their drive (DestinationDrive), and whose lock file (inside, a plain file of the folder's
// owner that no live run holds) names that very folder by what lasts of it (PrivateFolder::claimDead),
// also after the drive was mounted again; anything else, whatever its name, is never touched, but for
// what an engine killed before it wrote its record left empty under a private folder's name: that is
// removed.
//
// In a dead run's folder it goes by the step the run recorded and by what proves what each entry is,
// never by a guess from what is there:
// - an identity proves only where inode numbers last and a reuse can be told apart (birth time, file
//   handle); elsewhere the names inside say what each entry is wherever the step tells that nothing
//   changed places since, and what nothing tells is kept whole in sight (or put at the output's empty
//   name);
// - the run's own output is removed, unless the record says it stood at its name;
// - once the new output stood at its name, what came in from there is removed as far as it is the
//   earlier output's own when it is proven the earlier output the run held, and kept whole in sight
//   otherwise;
// - before that, and while a failed run put things back, what came in goes back to its name
//   (ReplacedOutput::putBack);
// - anything the record does not explain is kept whole in sight.
// A folder that nothing on its drive tells from a copy (its destination lies elsewhere on a drive that
// numbers inodes afresh) is never acted on by its record: what it holds is kept in sight. A record of
// the build before tells no steps: there the unfinished output is removed and what was moved aside goes
// back while that output is still inside, else it is kept whole in sight; where nothing proves its
// folder, nothing is removed. Then the folder itself is removed. Plain functions, any thread.
namespace LeftoverRecovery {
// Returns a line for the log for each thing removed, put back or kept under a new name. A missing or
// unreadable destination: nothing to do. The folder is read once; where no run died that is all it
// costs (this runs with every check of the names, which may come with every keystroke).
QStringList recoverIn(const QString &dest);
} // namespace LeftoverRecovery
