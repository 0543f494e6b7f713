/*
 * Factory functions for SWS clips: both create forms force the header's kind to SWS before
 * building a StoreWriter, open returns a StoreReader that accepts either kind, and
 * probeHeaderBytes encodes a sample one-frame header and reports its length, which encode fixes at
 * StoreHeader::bytes.
 */
#include "SwsFile.h"

std::unique_ptr<StoreWriter> SwsFile::create(int fd, const QString &name, StoreHeader header)
{
    header.kind = StoreHeader::Kind::sws;
    return std::make_unique<StoreWriter>(fd, name, header);
}

std::unique_ptr<StoreWriter> SwsFile::create(const QString &path, StoreHeader header)
{
    header.kind = StoreHeader::Kind::sws;
    return std::make_unique<StoreWriter>(path, header);
}

std::unique_ptr<StoreReader> SwsFile::open(const QString &path)
{
    return std::make_unique<StoreReader>(path);
}

int SwsFile::probeHeaderBytes()
{
    StoreHeader header;
    header.kind = StoreHeader::Kind::sws;
    header.width = 1920;
    header.height = 1080;
    header.frames = 1;
    header.scan = 1;
    header.clipNumber = 1;
    header.standard = QStringLiteral("1080i50");
    header.sourceName = QStringLiteral("probe");
    header.created = QDateTime::currentDateTimeUtc();
    return int(header.encode().size());
}
