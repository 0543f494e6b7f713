#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class Engine;
class Report;

// Groups 11 and 12 of the battery: one test clip of each source kind (SWS, keyed TGA, plain TGA, MOV)
// opened through the player's commands with its first frame's planes rendered, then the MOV clip's
// per-frame audio levels. Clips that are missing are skipped without a word. The formats group's failures
// are written after the audio group's line and failures.
class FormatChecks
{
public:
    struct Failures
    {
        QStringList formats;
        QStringList audio;
    };

    // The test media folder: <folder>/testmedia/.
    static QString mediaFolder(const QString &folder);

    static QCoro::Task<Failures> run(Engine &engine, Report &report, QString folder);

private:
    // Group 11: writes its line; gives its failures.
    static QCoro::Task<QStringList> formats(Engine &engine, Report &report, QString media);
    // Group 12: writes its line (when the clip answered); gives its failures.
    static QCoro::Task<QStringList> audio(Engine &engine, Report &report, QString media);
};
