#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class Engine;
class Report;

// Group 9 of the battery: the player's road once, end to end, on one test clip: open it through the
// engine, map the shared frame buffer, decode frames and render their fill, key and composite planes,
// timed against the clip's frame budget, then the same frames asked for all at once. Slowness is
// reported, not failed; missing or too wide planes, a render stall and thrown errors are failures.
class PlayerCheck
{
public:
    // The clip: ORVANE_PLAYER_CLIP when set (even empty), else <folder>/testmedia/desk/77.SWS.
    static QString clipPath(const QString &folder);

    // Writes the lines and the failures; gives the failures. Skipped without a failure when nothing
    // exists at the clip's path.
    static QCoro::Task<QStringList> run(Engine &engine, Report &report, QString folder);
};
