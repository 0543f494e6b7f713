#pragma once

#include <QJsonObject>

class RequestArgs;

namespace Commands {
// "validate": the output name each row would get in a naming mode, a code per row ("", "invalid",
// "duplicate", "exists") and the problems that block the batch. Reads the file system only to test
// whether things exist; never creates anything, so the destination may not exist yet.
QJsonObject validate(const RequestArgs &args);
} // namespace Commands
