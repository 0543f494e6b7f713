/*
 * Turns clicks and drags on output chips into pick changes and URL lists. pick rewrites the
 * model's picked set according to the modifiers, draggedURLs reads the picks and the written
 * outputs in table order, and dragHelp counts what draggedURLs would carry.
 */
#include "OutputChips.h"
#include "ConversionModel.h"
#include "Orvane/engine/Trace.h"

void OutputChips::pick(ConversionModel &model, const Item &row, Qt::KeyboardModifiers modifiers)
{
    QSet<QString> picked = model.picked();
    Trace::log(QStringLiteral("pick(%1) picked=%2 rows=%3")
                   .arg(row.name)
                   .arg(picked.size())
                   .arg(model.selection().size()));

    // Ctrl is checked before Shift: it toggles only this chip and leaves the row selection as it
    // is.
    if (modifiers & Qt::ControlModifier) {
        if (!picked.remove(row.id))
            picked.insert(row.id);
        model.setPicked(picked);
        return;
    }
    const QList<Item> items = model.items();
    qsizetype here = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).id == row.id) {
            here = i;
            break;
        }
    }
    // Shift spans from the existing picks to this row; with no picks, or a row not in the list, it
    // falls through to a plain click.
    if ((modifiers & Qt::ShiftModifier) && !picked.isEmpty() && here >= 0) {
        qsizetype low = here;
        qsizetype high = here;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (picked.contains(items.at(i).id)) {
                low = std::min(low, i);
                high = std::max(high, i);
            }
        }
        const auto written = model.written();
        QSet<QString> run;
        // Only rows with a written output join the run, so with picks at rows 2 and 5, a
        // Shift-click on row 7 picks the outputs among rows 2 to 7 and drops everything else.
        for (qsizetype i = low; i <= high; ++i) {
            if (written.contains(items.at(i).id))
                run.insert(items.at(i).id);
        }
        model.setPicked(run);
        return;
    }
    model.setPicked({row.id});
    model.setSelection({});
}

QList<QUrl> OutputChips::draggedURLs(const ConversionModel &model, const Item &row)
{
    const QSet<QString> picked = model.picked();
    const auto written = model.written();
    QList<QUrl> urls;
    // A drag carries the whole pick set only when this chip is one of at least two picks.
    if (picked.contains(row.id) && picked.size() > 1) {
        for (const Item &item : model.items()) {
            const auto output = written.constFind(item.id);
            if (picked.contains(item.id) && output != written.constEnd())
                urls.append(output->url());
        }
        return urls;
    }
    const auto output = written.constFind(row.id);
    if (output != written.constEnd())
        urls.append(output->url());
    return urls;
}

QString OutputChips::dragHelp(const ConversionModel &model, const Item &row)
{
    const qsizetype n = draggedURLs(model, row).size();
    if (n < 2)
        return QStringLiteral("Drag to the File Manager, or double-click to play it");
    return QStringLiteral("Drag %1 files to the File Manager, or double-click to play this one").arg(n);
}
