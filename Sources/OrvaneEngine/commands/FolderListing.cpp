/*
 * Lists one folder with opendir and readdir, sorting entries into files and folders by d_type. It
 * calls stat only when the type is unknown or is a link. A folder that cannot be opened yields an
 * empty listing marked unreadable.
 */
#include "FolderListing.h"

#include <QFile>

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
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat info;
            const QByteArray full = path + '/' + entry->d_name;
            // A name stat cannot resolve, such as a dangling link, is left out; devices, pipes and
            // other types are dropped too.
            if (::stat(full.constData(), &info) != 0)
                continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : (S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN);
        }
        if (type == DT_DIR)
            listing.folders.append(QFile::decodeName(entry->d_name));
        else if (type == DT_REG)
            listing.files.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return listing;
}
