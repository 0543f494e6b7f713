#pragma once

#include "ReplacedOutput.h"

#include <QString>

// Puts right what runs of this user that died (killed, or the machine stopped) left in a destination.
// It looks only at private folders that it can open without following links, that are this user's by
// the rule of their drive (DestinationDrive) and that no live run holds; anything else, whatever its
// name, is never touched. The rule:
// - A folder that its record names by what lasts of it (PrivateFolder::claimDead), also after the drive
//   was mounted again, is put right by the step its run recorded. Any other (renamed or copied where
//   nothing proves it, moved here from another drive, without a record that can be read) is never acted
//   on as a run's own: everything in it is brought into sight, and a line says where it was found.
// - In a known folder each entry is told by what proves it, never guessed from what is there: an
//   identity proves only where inode numbers last and a reuse can be told apart (birth time, file
//   handle); elsewhere the names inside say what each entry is wherever the step tells that nothing
//   changed places since; what nothing tells is kept whole in sight (or put at the output's empty name).
// - What came in from the output's name is removed only when the new output can be seen now standing
//   whole at its name (and, where identities last, proven the run's own), and only as far as it is the
//   earlier output's own when it is proven the earlier output the run held; otherwise it goes back to
//   its name, or is kept whole in sight when the name is taken.
// - The run's own output is removed where nobody else can have reached it; anything the record does not
//   explain is kept whole in sight.
// - Then the folder itself is removed. What cannot be put in sight stays, with the folder and its lock
//   file, for the next look.
// Each line goes out the moment what it says is done; where nothing tells whose an entry is (a drive that
// shows every entry as the user's), the lines say only what was found where, and what became of it.
// Plain functions, any thread.
namespace LeftoverRecovery {
// Puts right what dead runs left in `dest`, handing `notes` a line for the log for each thing removed,
// put back or brought into sight. A missing or unreadable destination: nothing to do. The folder is read
// once; where no run died that is all it costs (this runs with every check of the names, which may come
// with every keystroke), and nothing in the destination changes.
void recoverIn(const QString &dest, const ReplacedOutput::Notes &notes);
} // namespace LeftoverRecovery
