#pragma once

// Steps where a test may hold the engine still, so that a race with another process lands every time.
// With ORVANE_BRIDGE_PAUSE_AT naming steps (comma-separated), the engine writes "orvane-bridge: paused
// at <step>" to standard error at each of them and stops itself (SIGSTOP) until it is sent SIGCONT.
// Without it, nothing happens. Any thread. The steps of making and placing an output, in order:
// name-checked, work-folder-made, output-made, output-placing, old-output-aside (what stood at the name
// is in the private folder), rolling-back (a failed run puts it back), output-in-place. While a row
// converts: frame-read, each time a reader has read the pictures of a frame (a clip has one reader;
// stills, sequences and store clips may have several, which may stop there at once). While what dead runs
// left is put right: recovery-said, once each line saying what was done is out.
namespace PausePoint {
void at(const char *step);
} // namespace PausePoint
