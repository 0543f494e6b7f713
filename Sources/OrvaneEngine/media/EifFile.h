#pragma once

#include "media/StoreHeader.h"
#include "media/StoreReader.h"
#include "media/StoreWriter.h"

#include <memory>

// The EIF clip file ("%04d.eif"): the same layout as an SWS clip with magic "EIF1" and no sound.
// Safe on any thread.
class EifFile
{
public:
    // A streaming writer for an EIF clip into the empty file open as `fd` (see StoreWriter); `header`'s
    // kind is set to EIF (appendSound is refused).
    static std::unique_ptr<StoreWriter> create(int fd, const QString &name, StoreHeader header);
    // The same into the file at `path`, made or emptied.
    static std::unique_ptr<StoreWriter> create(const QString &path, StoreHeader header);
    // Opens an EIF (or SWS) clip for reading.
    static std::unique_ptr<StoreReader> open(const QString &path);
};
