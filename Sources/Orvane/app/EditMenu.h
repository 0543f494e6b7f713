#pragma once

#include <QMenu>

class CommandRegistry;

// Edit: the standard cut/copy/paste/select-all group, routed to whatever widget has the keyboard focus,
// then "Remove from List", "Move Up" and "Move Down" over the active window's records, each enabled while
// its record says it can run. "Remove from List" answers Delete and Backspace, except while a text field
// has the focus, where those keys edit the text.
class EditMenu : public QMenu
{
    Q_OBJECT

public:
    EditMenu(CommandRegistry &registry, QWidget *parent = nullptr);

    void refresh();

    // Whether typing in this widget edits text (where Delete and Backspace belong to it).
    static bool isTextField(const QWidget *widget);

private:
    QAction *addRouted(const QString &title, QKeySequence::StandardKey key, const char *method);
    void refreshRouted();

    CommandRegistry &m_registry;
    QList<std::pair<QAction *, const char *>> m_routed;
    QAction *m_remove;
    QAction *m_moveUp;
    QAction *m_moveDown;
};
