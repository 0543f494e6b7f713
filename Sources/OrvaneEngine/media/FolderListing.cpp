#include "FolderListing.h"

#include "PathCheck.h"

#include <QFile>
#include <QHash>

#include <dirent.h>
#include <sys/stat.h>

FolderListing FolderListing::read(const QString &folder)
{
    FolderListing listing;
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return listing;
    listing.readable = true;
    QHash<QString, QByteArray> twins; // names that are not valid UTF-8, by how they read
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray bytes(entry->d_name);
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat info;
            type = ::stat((path + '/' + bytes).constData(), &info) != 0 ? DT_LNK
                   : S_ISDIR(info.st_mode)                              ? DT_DIR
                   : S_ISREG(info.st_mode)                              ? DT_REG
                                                                        : DT_UNKNOWN;
        }
        // Decoding a name that is not valid UTF-8 would give replacement characters: a path that
        // opens another file, or none.
        const std::optional<QString> name = PathCheck::decodedName(bytes);
        if (!name) {
            listing.unusable.append({PathCheck::shownName(bytes), PathCheck::notUtf8(bytes), type == DT_DIR});
            twins.insert(QString::fromUtf8(bytes), bytes);
            continue;
        }
        if (type == DT_LNK) {
            // Could not be followed: named for what it is when it is a link that leads nowhere.
            const QString full = folder + u'/' + *name;
            if (PathCheck::link(full) != PathCheck::Link::fine)
                listing.unusable.append({*name, PathCheck::unreachable(full, 0), false});
        } else if (type == DT_DIR) {
            listing.folders.append(*name);
        } else if (type == DT_REG) {
            listing.files.append(*name);
        }
    }
    ::closedir(dir);
    // A valid name that a name with stray bytes reads as could be either when given as text.
    if (!twins.isEmpty()) {
        for (QStringList *names : {&listing.files, &listing.folders}) {
            names->removeIf([&](const QString &name) {
                const auto twin = twins.constFind(name);
                if (twin == twins.constEnd())
                    return false;
                listing.unusable.append(
                    {name, PathCheck::twinReason(name, *twin), names == &listing.folders});
                return true;
            });
        }
    }
    return listing;
}
