#pragma once

#include "media/StoreHeader.h"
#include "media/StoreReader.h"
#include "media/StoreWriter.h"

#include <memory>

// The SWS clip file ("<n>.SWS"): the shared 512-byte header with magic "SWS1", the frames, then the
// clip's sound as 48 kHz 16-bit stereo PCM. The layout lives in StoreHeader so a desk-exact layout can
// replace it in one place. Safe on any thread.
class SwsFile
{
public:
    // A streaming writer for an SWS clip into the empty file open as `fd` (see StoreWriter); `header`'s
    // kind is set to SWS.
    static std::unique_ptr<StoreWriter> create(int fd, const QString &name, StoreHeader header);
    // The same into the file at `path`, made or emptied.
    static std::unique_ptr<StoreWriter> create(const QString &path, StoreHeader header);
    // Opens an SWS (or EIF) clip for reading.
    static std::unique_ptr<StoreReader> open(const QString &path);
    // Length of the header the writer builds for a made-up one-frame clip (reported by the probe).
    static int probeHeaderBytes();
};
