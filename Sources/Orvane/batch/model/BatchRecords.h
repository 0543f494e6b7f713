#pragma once

#include "Orvane/app/BatchCommands.h"
#include "Orvane/app/MoveAction.h"
#include "Orvane/app/OpenAction.h"
#include "Orvane/app/RemoveAction.h"

class ConversionModel;

// The command records a batch window publishes for the menus, built from its model: flags and choices
// as they stand now, actions that reach the model as it is when they run (and do nothing once it is
// gone). Every record is new, with an identifier of its own. Main thread.
namespace BatchRecords {
// Removes the selected rows; with nothing selected it does nothing.
RemoveAction removeAction(ConversionModel &model);
MoveAction moveAction(ConversionModel &model);
OpenAction openAction(ConversionModel &model);
BatchCommands batchCommands(ConversionModel &model);
} // namespace BatchRecords
