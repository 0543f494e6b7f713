#pragma once

#include <QStringList>

class Report;

// Group 14 of the battery: the folder the batch window writes beside the sources in, on seven fixed lists
// of source paths that need not exist.
class WriteBesideCheck
{
public:
    // Writes the line and the failures; gives the failures.
    static QStringList run(Report &report);
};
