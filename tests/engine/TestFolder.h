#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstdint>

// A scratch folder for one test, removed afterwards, with small helpers to put fixtures in it.
class TestFolder
{
public:
    TestFolder();

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Copies `source` to `name` inside the folder; returns the new path.
    QString copy(const QString &source, const QString &name) const;
    // Writes `bytes` zero bytes (a "._" side file or a broken file).
    QString zeros(const QString &name, int64_t bytes) const;
    // Writes the first `bytes` bytes of `source` (a truncated copy).
    QString truncatedCopy(const QString &source, const QString &name, int64_t bytes) const;
    QString makeFolder(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// Path of the hidden output a conversion is writing as `name` in `dest` (".orvane-partial-…<name>"),
// empty while there is none.
QString partialOutputIn(const QString &dest, const QString &name);

// Path of a generated test medium (bash scripts/make-testmedia.sh).
QString testMedia(const QString &name);
