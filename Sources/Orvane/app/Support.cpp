/*
 * Stores the support sheet kind and emits sheetChanged only when it changes, including changes to
 * and from none.
 */
#include "Support.h"

Support::Support(QObject *parent)
    : QObject(parent)
{ }

void Support::setSheet(std::optional<SupportKind> sheet)
{
    if (m_sheet == sheet)
        return;
    m_sheet = sheet;
    emit sheetChanged();
}
