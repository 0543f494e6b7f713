#pragma once

#include "Orvane/engine/Engine.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

// The "Engine check" window's content: asks an engine client of its own for "probe" each time it is
// shown and whenever the user presses its button, and shows the answer as a small table, a failure in
// red, or "Not asked yet." before the first answer. The client, and with it the engine child, lives as
// long as this view (the window is destroyed when it closes). Main thread.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    // `locate` replaces the engine discovery (tests); empty means the usual discovery.
    explicit ContentView(Engine::Locator locate = {}, QWidget *parent = nullptr);

    // The result grid of an answer: six label and value rows, in display order.
    static QList<std::pair<QString, QString>> rows(const ProbeResult &probe);
    // The text a user sees for a failed request.
    static QString describe(std::exception_ptr failure);

    bool busy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    std::optional<ProbeResult> probe() const { return m_probe; }

    // Asks the engine once; never fails outward.
    QCoro::Task<> run();

signals:
    // Emitted after each request has finished and its outcome is shown.
    void answered();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();

    std::optional<ProbeResult> m_probe;
    std::optional<QString> m_error;
    bool m_busy = false;
    Engine *m_engine;

    QPushButton *m_ask;
    QStackedWidget *m_result;
    QLabel *m_errorIcon;
    QLabel *m_errorText;
    QGridLayout *m_grid;
    QLabel *m_engineFile;
};
