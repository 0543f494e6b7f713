#pragma once

#include <QString>

// One output under construction: written under a hidden temporary name in the destination
// (".orvane-partial-<name>"), moved to its real name only when complete. An existing output of that
// name is replaced only by the complete new one; an output that is never committed is removed with
// everything in it. Used by one thread.
class PartialOutput
{
public:
    // Makes the temporary (an empty file, or the folder) and holds it locked, clearing a stale one left
    // by a run that died. Throws CommandError when the temporary cannot be made or another conversion
    // is writing the same name into dest.
    PartialOutput(const QString &dest, const QString &name, bool folder);
    ~PartialOutput();
    PartialOutput(const PartialOutput &) = delete;
    PartialOutput &operator=(const PartialOutput &) = delete;

    const QString &tempPath() const { return m_temp; }
    const QString &finalPath() const { return m_final; }
    // Moves the output into place; returns true when it replaced an existing one. Throws CommandError
    // (the temporary is then removed by the destructor and any old output stays).
    bool commit();

    // Removes a file or a folder with everything in it; missing is fine.
    static void removeTree(const QString &path);

private:
    void claim();

    QString m_dest;
    QString m_name;
    QString m_temp;
    QString m_final;
    bool m_folder;
    bool m_committed = false;
    // The open, locked temporary.
    int m_claim = -1;
};
