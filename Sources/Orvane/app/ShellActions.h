#pragma once

#include <QObject>
#include <QString>

#include <functional>

// What the menus do that depends on no window: opening a window by id, the user manual, the two support
// requests and the manual update check. The application object fills it in; the menus only call it and
// follow `checking`. Main thread only.
class ShellActions : public QObject
{
    Q_OBJECT

public:
    explicit ShellActions(QObject *parent = nullptr);

    std::function<void(const QString &windowId)> openWindow;
    std::function<void()> openManual;
    std::function<void()> reportProblem;
    std::function<void()> suggestFeature;
    // Starts a manual update check and returns at once.
    std::function<void()> checkForUpdates;

    bool checking() const { return m_checking; }
    void setChecking(bool checking);

    // Calls the hook when one is set; an unset hook does nothing.
    static void call(const std::function<void()> &hook);

signals:
    void checkingChanged();

private:
    bool m_checking = false;
};
