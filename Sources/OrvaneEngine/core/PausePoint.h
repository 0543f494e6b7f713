#pragma once

// Steps where a test may hold the engine still, so that a race with another process lands every time.
// With ORVANE_BRIDGE_PAUSE_AT naming steps (comma-separated), the engine writes "orvane-bridge: paused
// at <step>" to standard error at each of them and stops itself (SIGSTOP) until it is sent SIGCONT. With
// ORVANE_BRIDGE_HOLD_AT naming steps, only the thread that reaches one is held: it writes
// "orvane-bridge: held at <step>" and waits until it reads a byte from the named pipe <step> in the folder
// ORVANE_BRIDGE_HOLD_DIR (the test makes it), while the engine's other threads go on: each byte written
// lets exactly one held thread go, however many wait at that pipe at once. Without either,
// nothing happens. Any thread. The steps of making and placing an output, in order: name-checked,
// work-folder-made, output-made, output-placing, old-output-aside (what stood at the name is in the
// private folder), rolling-back (a failed run puts it back), output-in-place. While a row converts:
// watch-begins, once the thread that looks at the destination while the row writes has started;
// frame-read, each time a reader has read the pictures of a frame (a clip has one reader; stills,
// sequences and store clips may have several, which may stop there at once). While what dead runs left is
// put right: recovery-said, once each line saying what was done is out.
namespace PausePoint {
void at(const char *step);
} // namespace PausePoint
