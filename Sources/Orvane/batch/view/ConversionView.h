#pragma once

#include "Orvane/app/BatchCommands.h"
#include "Orvane/engine/Engine.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <utility>

class BatchStartup;
class ConversionModel;
class ConversionServices;
class ConvertBar;
class EmptyState;
class Inspector;
class ItemTableView;
class ListBar;
class PlayerInbox;
class QStackedWidget;
class QToolButton;
class ShellActions;
class Support;
class Updater;
struct Item;

// The batch conversion window's content, bound to its own ConversionModel (and with it its own engine
// client): the toolbar with "Player", the update banner, the list column (the drop prompt or the row
// table, then the list bar) beside the inspector, and the convert bar. It publishes the window's command
// records to CommandRegistry whenever a change of the model (or of the destination's listing) changes
// what they say, accepts dropped local files anywhere on the window, and presents the support sheet, the
// update check's report and the clear confirmation. The desktop side (destination, write-beside check,
// click monitor, hand-off to the player) is its ConversionServices, the start-up tasks its BatchStartup.
// Every rule is the model's; this only binds and presents. Main thread.
class ConversionView : public QWidget
{
    Q_OBJECT

public:
    ConversionView(PlayerInbox &inbox,
                   Updater &updater,
                   Support &support,
                   ShellActions &shell,
                   QWidget *parent = nullptr,
                   Engine::Locator locate = {});
    ~ConversionView() override;

    ConversionModel &model() const { return *m_model; }
    ConversionServices &services() const { return *m_services; }
    ItemTableView *table() const { return m_table; }
    Inspector *inspector() const { return m_inspector; }
    ListBar *listBar() const { return m_listBar; }
    ConvertBar *convertBar() const { return m_convertBar; }
    EmptyState *emptyState() const { return m_empty; }
    QToolButton *playerButton() const { return m_player; }

    // Makes a folder the destination for this window only (nothing is stored).
    void setDestination(const QString &folder);

    // Shows the sequence-aware open panel and adds what was chosen.
    QCoro::Task<> openPanel();
    // Hands a row's written output to the player window.
    void openInPlayer(const Item &row);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void publish();
    void showListOrEmpty();
    void refreshDestination();
    // The clear confirmation, while the model asks for it; "Move to Trash" clears.
    QCoro::Task<> confirmClear();
    void presentReport(const QString &report);

    PlayerInbox &m_inbox;
    Updater &m_updater;
    Support &m_support;
    ShellActions &m_shell;
    ConversionModel *m_model = nullptr;
    ConversionServices *m_services = nullptr;
    BatchStartup *m_startup = nullptr;
    QToolButton *m_player = nullptr;
    QStackedWidget *m_list = nullptr;
    EmptyState *m_empty = nullptr;
    ItemTableView *m_table = nullptr;
    ListBar *m_listBar = nullptr;
    Inspector *m_inspector = nullptr;
    ConvertBar *m_convertBar = nullptr;
    bool m_confirming = false;
    // What the records published last say: whether the selection could be removed, whether it could
    // move up and down, and the File and Convert menus' flags and choices.
    bool m_published = false;
    bool m_publishedCanRemove = false;
    std::pair<bool, bool> m_publishedMoves;
    BatchCommands m_publishedBatch;
};
