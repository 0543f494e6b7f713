#pragma once

#include <QJsonObject>

class RequestArgs;

namespace Commands {
// "estimate": the bytes and output frames one source row takes in an output format and standard.
// Pure arithmetic on the request; touches no file.
QJsonObject estimate(const RequestArgs &args);
} // namespace Commands
