#pragma once

#include <QJsonObject>

class RequestArgs;

namespace Commands {
// "validate": the output name each row would get in a naming mode, a code per row ("", "invalid",
// "duplicate", "exists") and the problems that block the batch, among them a row whose name is taken by
// something its output may not replace (ExistingOutput). The empty mode (outputs named after
// their sources) checks the destination only. Never creates anything, so the destination may not exist
// yet; in a destination that is there it puts right what runs that died left (PartialOutput).
QJsonObject validate(const RequestArgs &args);
} // namespace Commands
