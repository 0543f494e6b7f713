#pragma once

#include <QJsonObject>

class RequestArgs;

namespace Commands {
// "sequences_in": the TGA sequences of one folder (first frames, the other frames, their count) for
// the open panel. A folder that is missing or unreadable has none. Creates nothing.
QJsonObject sequencesIn(const RequestArgs &args);
} // namespace Commands
