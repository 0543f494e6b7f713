#pragma once

#include <QString>
#include <QStringList>

// Puts right what runs of this user that died (killed, or the machine stopped) left in a destination.
// It acts only on private folders that it can open without following links, that are this user's and
// reachable by nobody else, and whose lock file (inside, a plain file of this user's that no live run
// holds) names that very folder by device and inode (PrivateFolder::claimDead); anything else,
// whatever its name, is never touched. In such a folder:
// - an earlier output moved aside while the new one was still inside goes back to its name (or, when
//   that name was taken meanwhile, to a visible one);
// - an earlier output moved aside after the new one had moved out is removed as far as it is the
//   output's own (its frames, what file managers leave); anything else in it comes back under a
//   visible name;
// - the unfinished output is removed, and then the folder itself.
// Plain functions, any thread.
namespace LeftoverRecovery {
// Returns a line for the log for each thing kept under a new name. A missing or unreadable
// destination: nothing to do. The folder is read once; where no run died that is all it costs (this
// runs with every check of the names, which may come with every keystroke).
QStringList recoverIn(const QString &dest);
} // namespace LeftoverRecovery
