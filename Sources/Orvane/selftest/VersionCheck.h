#pragma once

#include <QStringList>

class Report;

// Group 13 of the battery: the update checker's version comparison on eleven fixed pairs.
class VersionCheck
{
public:
    // Writes the line and the failures; gives the failures. Main thread (the updater's).
    static QStringList run(Report &report);
};
