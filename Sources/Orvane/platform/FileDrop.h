#pragma once

class QDropEvent;

// Drops of files on the application's windows take copies of the files (or links to them), never the files
// themselves: a drop answered as a move tells the drag source, a file manager for one, that it may delete
// its originals. Main thread.
namespace FileDrop {

// Accepts a drag-enter, drag-move or drop event as a copy when the source offers one, else as a link,
// whatever action it proposed; a source that offers neither (only moving) is refused: the event is ignored
// and false given.
bool accept(QDropEvent *event);

} // namespace FileDrop
