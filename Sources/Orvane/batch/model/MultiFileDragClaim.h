#pragma once

// Application-wide record of the last mouse-down that an output chip took, so that the batch window's
// click monitor can tell a click on a chip from a click anywhere else. Shared by every chip in every
// window for the whole run; main thread.
class MultiFileDragClaim
{
public:
    MultiFileDragClaim() = delete;

    // How long a claim covers the click that made it, in milliseconds of wall-clock time.
    static constexpr long long window = 100;

    // A chip has just taken a mouse-down.
    static void claim();
    // True when no chip has taken a mouse-down within the last 0.1 seconds (and before any claim).
    static bool unclaimed();
    // Forgets the last claim (tests).
    static void reset();
};
