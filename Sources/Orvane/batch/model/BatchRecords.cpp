/*
 * Builds the action records the command registry publishes for a ConversionModel. Each callable
 * holds the model through a QPointer and does nothing once the model is gone, while the value
 * fields of BatchCommands are copied when the record is built and stay as they were until it is
 * built again. Window-level actions such as opening files, revealing or clearing the destination
 * and playing go through the model's CommandHooks, and an unset hook makes its action a no-op.
 */
#include "BatchRecords.h"
#include "ConversionModel.h"

#include <QPointer>

namespace {

using Model = QPointer<ConversionModel>;

void openPanel(const Model &model)
{
    // With no model or no openPanel hook, opening does nothing.
    if (model && model->commandHooks().openPanel)
        model->commandHooks().openPanel();
}

} // namespace

RemoveAction BatchRecords::removeAction(ConversionModel &model)
{
    const Model self(&model);
    RemoveAction record;
    record.canRun = [self] { return self && self->canRemoveSelection(); };
    record.run = [self] {
        // canRemoveSelection is asked again when run, since the selection may have changed after
        // canRun was queried.
        if (self && self->canRemoveSelection())
            self->removeSelected();
    };
    return record;
}

MoveAction BatchRecords::moveAction(ConversionModel &model)
{
    const Model self(&model);
    MoveAction record;
    record.canRun = [self](int step) { return self && self->canMoveSelection(step); };
    record.run = [self](int step) {
        if (self)
            self->moveSelection(step);
    };
    return record;
}

OpenAction BatchRecords::openAction(ConversionModel &model)
{
    OpenAction record;
    record.run = [self = Model(&model)] { openPanel(self); };
    return record;
}

BatchCommands BatchRecords::batchCommands(ConversionModel &model)
{
    const Model self(&model);
    const ConversionModel::CommandHooks &hooks = model.commandHooks();
    // playId is read once here for canPlaySelected; playSelected reads the play row again when it
    // runs.
    const auto playId = model.playRowId();
    BatchCommands record;
    record.hasItems = !model.items().isEmpty();
    record.hasSelection = !model.selection().isEmpty();
    record.converting = model.converting();
    record.canConvert = model.canConvert();
    record.convert = [self] {
        if (self)
            self->convert();
    };
    record.stop = [self] {
        if (self)
            self->stop();
    };
    record.openFiles = [self] { openPanel(self); };
    record.revealDestination = [self] {
        if (self && self->commandHooks().revealDestination)
            self->commandHooks().revealDestination();
    };
    record.clearDestination = [self] {
        if (self && self->commandHooks().clearDestination)
            self->commandHooks().clearDestination();
    };
    // While a run writes into it, the destination is not listed at all. Writing beside the sources does
    // not matter here: the chosen folder stays what the File menu shows and clears.
    record.canClearDestination
        = !model.converting() && hooks.destinationHasEntries && hooks.destinationHasEntries();
    record.playSelected = [self] {
        if (!self || !self->commandHooks().openInPlayer)
            return;
        // The row is looked up by id when run; if there is no play row or no row for that id,
        // nothing plays.
        if (const auto id = self->playRowId())
            if (const auto row = self->row(*id))
                self->commandHooks().openInPlayer(*row);
    };
    // Playing needs a written output: for example, a play row id 7 with an entry in written
    // enables it, and without one it stays disabled.
    record.canPlaySelected = playId && model.written().contains(*playId);
    record.formats = model.offeredFormats();
    record.format = model.format();
    record.setFormat = [self](OutputFormat format) {
        if (self)
            self->setFormat(format);
    };
    record.standards = model.standards();
    record.standard = model.standard();
    record.setStandard = [self](const QString &standard) {
        if (self)
            self->setStandard(standard);
    };
    record.interlacedStandard = model.interlacedStandard();
    record.tgaInterlaced = model.tgaInterlaced();
    record.fieldOrder = model.fieldOrder();
    record.setFieldOrder = [self](const QString &order) {
        if (self)
            self->setFieldOrder(order);
    };
    record.includeAudio = model.includeAudio();
    record.ignoreKey = model.ignoreKey();
    record.autoPlay = model.autoPlay();
    record.loopPlay = model.loopPlay();
    record.sequential = model.sequential();
    record.toggle = [self](const QString &key) {
        if (self)
            self->toggle(key);
    };
    return record;
}
