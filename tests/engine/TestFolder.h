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
    // Writes `bytes` as `name` inside the folder; returns its path.
    QString write(const QString &name, const QByteArray &bytes) const;
    // Writes the first `bytes` bytes of `source` (a truncated copy).
    QString truncatedCopy(const QString &source, const QString &name, int64_t bytes) const;
    QString makeFolder(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// Path of the output a conversion is writing as `name` in `dest`, inside its private folder
// (".orvane-work-…/<name>"), empty while there is none.
QString partialOutputIn(const QString &dest, const QString &name);

// What a run of the build before that died leaves in `dest`: its private folder ".orvane-work-<tag>"
// (mode 0700) with its lock file, unlocked, whose record, in that build's form (no steps), names
// `format` (its raw value, or any text), the output's `name` and the folder itself by device and inode.
// The test adds what the run had made inside (the output under `name`, the old output moved aside as
// ".replaced"). Returns the folder's path.
QString plantDeadRun(const QString &dest, const QString &tag, const QString &format, const QString &name);

// Path of a generated test medium (bash scripts/make-testmedia.sh).
QString testMedia(const QString &name);
