/*
 * Thin factories that set the EIF kind in a header taken by value and pass everything to
 * StoreWriter; open() sets no kind, so StoreReader reads whatever the file holds.
 */
#include "EifFile.h"

std::unique_ptr<StoreWriter> EifFile::create(int fd, const QString &name, StoreHeader header)
{
    header.kind = StoreHeader::Kind::eif;
    return std::make_unique<StoreWriter>(fd, name, header);
}

std::unique_ptr<StoreWriter> EifFile::create(const QString &path, StoreHeader header)
{
    header.kind = StoreHeader::Kind::eif;
    return std::make_unique<StoreWriter>(path, header);
}

std::unique_ptr<StoreReader> EifFile::open(const QString &path)
{
    return std::make_unique<StoreReader>(path);
}
