#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct iovec;

// A plain file opened for reading or writing (reading refuses anything but a plain file), with positioned
// reads and writes (no shared file position, so reads never disturb each other). Every failure throws
// CommandError with a one-line reason naming the file ("Could not read 12.SWS: No such file or directory.").
// One object is used by one thread at a time; the static helpers are safe on any thread.
class FileIo
{
public:
    static FileIo openRead(const QString &path);
    // Creates the file or empties an existing plain file; a symbolic link, pipe or socket at the name
    // fails.
    static FileIo create(const QString &path);
    // Writes into the file open as `fd`, which the caller keeps (this object works on a copy of the
    // descriptor, so close() still reports a late write failure); messages name it `name`. The file
    // is written as it is: the caller hands it empty.
    static FileIo wrap(int fd, const QString &name);
    // Makes the new file `name` in the folder open as `dirFd`, with the mode the user's umask gives to
    // 0666; anything already at that name, a symbolic link included, fails.
    static FileIo createIn(int dirFd, const QString &name);

    FileIo(FileIo &&other) noexcept;
    FileIo &operator=(FileIo &&other) noexcept;
    FileIo(const FileIo &) = delete;
    FileIo &operator=(const FileIo &) = delete;
    ~FileIo();

    // The path it was opened by, or the name it was given.
    const QString &path() const { return m_path; }
    int64_t size() const;
    // Reads exactly n bytes at offset; a file that ends sooner is reported as cut short.
    void readAt(int64_t offset, void *buffer, size_t n) const;
    // Positioned writes may run on several threads at once for ranges that do not overlap.
    void writeAt(int64_t offset, const void *data, size_t n);
    // Writes the pieces one after another from offset on, gathered into as few system calls as the
    // system allows (one for up to 1,024 pieces).
    void writeGatheredAt(int64_t offset, const struct iovec *pieces, int count);
    // Flushes and closes, reporting a late write failure (a full disk shows up here on some systems).
    void close();

    // Why `path` cannot be opened as a source: missing, a symbolic link that loops or points to
    // nothing, or neither a plain file nor a folder (a named pipe would block whoever opens it).
    // Nothing when it can.
    static std::optional<QString> notReadable(const QString &path);

    // Reads up to n bytes from the start of the file; returns how many there were.
    static size_t readPrefix(const QString &path, void *buffer, size_t n);
    // Reads the whole file into out (resized to the file's length).
    static void readAll(const QString &path, std::vector<uint8_t> &out);
    // Writes data as the whole content of the file.
    static void writeWhole(const QString &path, const void *data, size_t n);

private:
    FileIo(int fd, const QString &path);
    static QString notPlainFile(const QString &path, unsigned mode);
    [[noreturn]] void fail(const char *verb, int error) const;

    int m_fd = -1;
    QString m_path;
};
