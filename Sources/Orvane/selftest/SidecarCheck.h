#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class Engine;
class Report;

// Group 16 of the battery: a folder holding three frames of one TGA sequence, each with a "._" file beside
// it, scans as one row of 3 files. The folder is made in the temporary folder from the test media and
// removed again whatever happens.
class SidecarCheck
{
public:
    // Writes the line and the failure; gives the failures (at most one). Without the test media nothing
    // is made or asked and the check passes.
    static QCoro::Task<QStringList> run(Engine &engine, Report &report, QString folder);

    // <temporary folder>/orvane-sidecar-<UUID, upper case>; a new name each time.
    static QString workFolder();
};
