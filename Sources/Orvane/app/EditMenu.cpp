/*
 * Builds the Edit menu: four routed entries that invoke a same-named, argument-free method on the
 * focused widget or its inner line edit, then list commands that run the active window's
 * RemoveAction and MoveAction records. refresh() runs on registry changes, on every focus change
 * and just before the menu opens. It enables each routed entry when the current target offers its
 * method, and each list command when its record's canRun agrees. It also puts Delete and Backspace
 * on Remove, or takes them off, depending on whether a text field has the focus.
 */
#include "EditMenu.h"
#include "CommandRegistry.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// The object that should receive an editing command: an editable combo box edits through its line edit.
QObject *editTarget(QWidget *focus)
{
    // Only an editable combo box has a line edit; a non-editable one is targeted itself.
    if (auto *combo = qobject_cast<QComboBox *>(focus); combo && combo->lineEdit())
        return combo->lineEdit();
    // A spin box is reached through the QLineEdit found among its children; if none is found, the
    // target is null and nothing is offered.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(focus))
        return spin->findChild<QLineEdit *>();
    return focus;
}

bool offers(QObject *target, const char *method)
{
    if (!target)
        return false;
    // Looked up by signature, e.g. "copy" becomes "copy()"; only methods known to the meta-object
    // (slots, signals, invokables) are found, so a plain member function is not.
    const QByteArray signature = QByteArray(method) + "()";
    return target->metaObject()->indexOfMethod(signature.constData()) >= 0;
}

} // namespace

EditMenu::EditMenu(CommandRegistry &registry, QWidget *parent)
    : QMenu(QStringLiteral("&Edit"), parent)
    , m_registry(registry)
{
    addRouted(QStringLiteral("Cut"), QKeySequence::Cut, "cut");
    addRouted(QStringLiteral("Copy"), QKeySequence::Copy, "copy");
    addRouted(QStringLiteral("Paste"), QKeySequence::Paste, "paste");
    addRouted(QStringLiteral("Select All"), QKeySequence::SelectAll, "selectAll");
    addSeparator();
    // Looked up at trigger time; a missing record or missing run does nothing.
    m_remove = addAction(QStringLiteral("Remove from List"), this, [this] {
        if (const auto remove = m_registry.removeItems(); remove && remove->run)
            remove->run();
    });
    addSeparator();
    // Ctrl+Alt+arrows belong to the desktop's workspace switching.
    m_moveUp = addAction(QStringLiteral("Move Up"), this, [this] {
        if (const auto move = m_registry.moveItems(); move && move->run)
            move->run(-1);
    });
    m_moveUp->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up));
    m_moveDown = addAction(QStringLiteral("Move Down"), this, [this] {
        if (const auto move = m_registry.moveItems(); move && move->run)
            move->run(1);
    });
    m_moveDown->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down));

    connect(&m_registry, &CommandRegistry::changed, this, &EditMenu::refresh);
    connect(qApp, &QApplication::focusChanged, this, &EditMenu::refresh);
    // The focused widget's own state (a selection in a text field) decides the routed group when shown.
    connect(this, &QMenu::aboutToShow, this, &EditMenu::refresh);
    refresh();
}

QAction *EditMenu::addRouted(const QString &title, QKeySequence::StandardKey key, const char *method)
{
    // The target is resolved when triggered, not when built; the method names passed by the
    // constructor are string literals, so the captured pointer stays valid.
    QAction *action = addAction(title, this, [method] {
        QObject *target = editTarget(QApplication::focusWidget());
        if (offers(target, method))
            QMetaObject::invokeMethod(target, method);
    });
    action->setShortcut(key);
    m_routed.append({action, method});
    return action;
}

bool EditMenu::isTextField(const QWidget *widget)
{
    if (!widget)
        return false;
    // A combo box counts as a text field only when editable, so a non-editable one leaves Delete
    // and Backspace to Remove.
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
           || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

void EditMenu::refreshRouted()
{
    // Resolves the target the same way the trigger does, so an entry enabled here invokes on that
    // widget.
    QObject *target = editTarget(QApplication::focusWidget());
    for (const auto &[action, method] : std::as_const(m_routed))
        action->setEnabled(offers(target, method));
}

void EditMenu::refresh()
{
    refreshRouted();

    const auto remove = m_registry.removeItems();
    // Enabled only when a record exists, it has a canRun, and canRun answers true.
    m_remove->setEnabled(remove && remove->canRun && remove->canRun());
    // The keys are withdrawn rather than the item disabled, so the menu item stays usable while typing.
    if (isTextField(QApplication::focusWidget()))
        m_remove->setShortcuts({});
    else
        m_remove->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});

    const auto move = m_registry.moveItems();
    // Each direction is asked separately, so one entry can be enabled while the other is not.
    m_moveUp->setEnabled(move && move->canRun && move->canRun(-1));
    m_moveDown->setEnabled(move && move->canRun && move->canRun(1));
}
