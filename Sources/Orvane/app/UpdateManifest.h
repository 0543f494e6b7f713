#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The update manifest published on the maker's web host: one JSON object. Plain value record; two
// manifests are equal when all five fields are equal.
struct UpdateManifest
{
    QString version; // required
    std::optional<QString> released;
    std::optional<QString> summary;
    std::optional<QString> download;
    std::optional<QString> page; // preferred over download as the release link

    // Reads the manifest: keys are matched exactly, other keys are ignored, and an optional key
    // holding null counts as absent. None when the body is not a JSON object, "version" is missing or
    // not a string, or an optional key holds anything but a string or null.
    static std::optional<UpdateManifest> decode(const QByteArray &body);

    // The release link: page when present, else download.
    std::optional<QString> releaseLink() const { return page ? page : download; }

    friend bool operator==(const UpdateManifest &, const UpdateManifest &) = default;
};
