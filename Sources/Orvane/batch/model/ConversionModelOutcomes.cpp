// The run outcomes of ConversionModel's rows and what each stands for: an outcome is shown as it
// arrives, and goes once the row would write something else than it would then. Every lookup here is by
// row id, so that an engine event costs the same in a list of thousands of rows as in a short one.
#include "ConversionModel.h"
#include "ModelUpdate.h"

void ConversionModel::forgetOutputs(const QSet<QString> &ids)
{
    ModelUpdate update(*this);
    for (const QString &id : ids) {
        if (m_written.remove(id))
            touchRow(fWritten, id);
        if (m_picked.remove(id))
            touchRow(fPicked, id);
        if (m_rowStatus.value(id) == QLatin1String("done")) {
            m_rowStatus.remove(id);
            touchRow(fRowStatus, id);
        }
    }
}

ConversionModel::OutcomeTarget ConversionModel::targetOf(const Item &row) const
{
    return {m_format, savesAs(row), m_writeBeside ? m_besideFolder : m_destination, m_destination};
}

bool ConversionModel::stillWrites(const Item &row, const OutcomeTarget &target) const
{
    const bool sameFolder
        = m_writeBeside ? m_besideFolder == target.folder : m_destination == target.destination;
    return sameFolder && target.format == m_format && target.name == savesAs(row);
}

void ConversionModel::noteOutcome(const QString &id)
{
    const auto at = m_rowIndex.find(id);
    if (!at)
        return;
    ++m_outcomeRowsLooked;
    m_outcomeTargets.insert(id, targetOf(m_items.at(*at)));
}

void ConversionModel::findBesideFolder()
{
    if (m_writeBeside)
        m_besideFolder = effectiveDestination();
}

void ConversionModel::forgetOutdatedOutcomes()
{
    QSet<QString> shown;
    shown.reserve(m_outcomeTargets.size());
    for (auto it = m_outcomeTargets.cbegin(); it != m_outcomeTargets.cend(); ++it)
        shown.insert(it.key());
    forgetOutdated(shown);
}

void ConversionModel::forgetOutdated(const QSet<QString> &ids)
{
    if (m_outcomeTargets.isEmpty())
        return;
    QSet<QString> outdated;
    for (const QString &id : ids) {
        const auto target = m_outcomeTargets.constFind(id);
        if (target == m_outcomeTargets.cend())
            continue;
        const auto at = m_rowIndex.find(id);
        if (!at)
            continue;
        ++m_outcomeRowsLooked;
        if (!stillWrites(m_items.at(*at), *target))
            outdated.insert(id);
    }
    if (outdated.isEmpty())
        return;
    ModelUpdate update(*this);
    for (const QString &id : std::as_const(outdated)) {
        // An outcome that arrives later for the row stands for what the row would write then.
        m_outcomeTargets.remove(id);
        if (m_written.remove(id))
            touchRow(fWritten, id);
        if (m_picked.remove(id))
            touchRow(fPicked, id);
        if (m_rowError.remove(id))
            touchRow(fRowError, id);
        if (m_notConverted.remove(id))
            touchRow(fNotConverted, id);
        // A row the engine is writing still shows it, whatever it is called now.
        const auto status = m_rowStatus.constFind(id);
        if (status != m_rowStatus.cend() && *status != QLatin1String("converting")) {
            m_rowStatus.remove(id);
            touchRow(fRowStatus, id);
        }
    }
}
