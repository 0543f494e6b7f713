#pragma once

#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class Updater;

// The banner above the batch window's content while the updater knows a newer release and the user
// has not pressed "Later" during this run: the release's version and summary, "Download…" (only for
// an https release link, handed to the desktop) and "Later". Hidden, taking no space, otherwise.
// Main thread; follows the updater's change signals.
class UpdateBanner : public QWidget
{
    Q_OBJECT

public:
    explicit UpdateBanner(Updater *updater, QWidget *parent = nullptr);

    Updater *updater() const { return m_updater; }

    // The link "Download…" opens: the manifest's page when present, else its download, and only
    // when it is a well-formed https URL with a host.
    static std::optional<QUrl> downloadLink(const std::optional<QString> &releaseLink);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void layoutSummary();

    Updater *m_updater = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_download = nullptr;
    QPushButton *m_later = nullptr;
    QString m_summaryText;
    QUrl m_link;
};
