/*
 * Holds the update-checking flag, which notifies only on change, and the hook caller the menus
 * share for optional hooks.
 */
#include "ShellActions.h"

ShellActions::ShellActions(QObject *parent)
    : QObject(parent)
{ }

void ShellActions::setChecking(bool checking)
{
    // Setting the same value emits nothing, so listeners refresh only on a real change.
    if (m_checking == checking)
        return;
    m_checking = checking;
    emit checkingChanged();
}

void ShellActions::call(const std::function<void()> &hook)
{
    if (hook)
        hook();
}
