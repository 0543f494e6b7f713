#pragma once

#include "Orvane/batch/model/SequenceGate.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

class Engine;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeView;

// The chooser behind "Add" (and, without an engine, the player's "Open…"): files and folders may be
// picked together, and for every folder it shows it asks the borrowed engine client for "sequences_in" and
// greys out the later frames of each TGA sequence, saying under the list how many sequences the folder
// holds. Qt's own file dialog can neither mix files with folders nor refuse single entries, hence this one.
// Without an engine nothing is greyed out. The engine is borrowed, never started or stopped here (its
// first request starts its child). Main thread.
class SequenceAwareOpenPanel : public QDialog
{
    Q_OBJECT

public:
    struct Options
    {
        bool multiple = true;
        QString prompt = QStringLiteral("Add");
        QString message = QStringLiteral("Choose clips, folders, TGA sequences or SWS files.");
    };

    SequenceAwareOpenPanel(Engine *engine, Options options, QWidget *parent = nullptr);
    // The batch window's chooser: several items, "Add".
    explicit SequenceAwareOpenPanel(Engine *engine, QWidget *parent = nullptr);
    // The player's chooser: one item, "Open".
    static Options singleItem();

    // Shows the panel (free-standing, not blocking the event loop) in `startFolder` or the last folder
    // shown, once the engine has said which of its entries may be picked, and gives the chosen entries in the
    // list's order, or nothing when the user cancels.
    QCoro::Task<QList<QUrl>> run(QString startFolder = {});

    // The folder shown; navigating asks the engine about it at once.
    QString folder() const;
    void setFolder(const QString &folder);
    // Answered when the engine's reply (or failure) for the folder shown has been applied.
    QCoro::Task<> refresh(QString folder);

    QList<QUrl> chosen() const;
    const SequenceGate &gate() const { return m_gate; }
    QTreeView *list() const { return m_list; }
    QPushButton *confirmButton() const { return m_confirm; }
    QString note() const;

signals:
    // The gate changed for the folder shown (a reply was applied).
    void gateChanged();

private:
    // Shows a folder; the task ends when the engine's answer about it has been applied.
    QCoro::Task<> showFolder(const QString &path);
    void choose();
    void entryActivated(const QModelIndex &index);
    void pathEntered();
    void selectionChanged();
    void regate();

    QPointer<Engine> m_engine;
    Options m_options;
    SequenceGate m_gate;
    QFileSystemModel *m_files = nullptr;
    class GateProxy *m_proxy = nullptr;
    QTreeView *m_list = nullptr;
    QLineEdit *m_path = nullptr;
    QListWidget *m_places = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_confirm = nullptr;
    QList<QUrl> m_chosen;
};
