/*
 * Builds the Help menu from the ShellActions hooks, each item calling its hook through
 * ShellActions::call so an unset hook does nothing. The update item follows the shared checking
 * flag: refresh relabels and disables it whenever checkingChanged fires.
 */
#include "HelpMenu.h"
#include "ShellActions.h"

HelpMenu::HelpMenu(ShellActions &actions, QWidget *parent)
    : QMenu(QStringLiteral("&Help"), parent)
    , m_actions(actions)
{
    addAction(
        QStringLiteral("Orvane User Manual"), this, [this] { ShellActions::call(m_actions.openManual); });
    addSeparator();
    addAction(
        QStringLiteral("Report a Problem…"), this, [this] { ShellActions::call(m_actions.reportProblem); });
    addAction(
        QStringLiteral("Suggest a Feature…"), this, [this] { ShellActions::call(m_actions.suggestFeature); });
    addSeparator();
    // The flag is tested again when the item fires, so a check already running is never started a
    // second time, even if the item is still enabled.
    m_checkForUpdates = addAction(QStringLiteral("Check for Updates…"), this, [this] {
        if (!m_actions.checking())
            ShellActions::call(m_actions.checkForUpdates);
    });

    connect(&m_actions, &ShellActions::checkingChanged, this, &HelpMenu::refresh);
    // Sets the first label and enabled state from the flag as it stands now, since the connection
    // only reacts to later changes.
    refresh();
}

void HelpMenu::refresh()
{
    const bool checking = m_actions.checking();
    m_checkForUpdates->setText(checking ? QStringLiteral("Checking…") : QStringLiteral("Check for Updates…"));
    m_checkForUpdates->setEnabled(!checking);
}
