#pragma once

#include "SupportDetails.h"
#include "SupportKind.h"

#include <QDialog>

#include <QCoro/QCoroTask>

class QPlainTextEdit;
class QPushButton;
class Support;

// The support sheet: the notice of who the mail goes to, the kind's question, the user's own text,
// the facts that travel with it, and the buttons that reveal the newest conversion log, copy the
// whole text, cancel or open the draft in the user's mail application. Nothing is sent by the
// application itself. Main thread; the text typed lives only as long as the sheet.
class SupportSheet : public QDialog
{
    Q_OBJECT

public:
    SupportSheet(SupportKind kind, SupportDetails details, QWidget *parent = nullptr);

    // Shows a window-modal sheet over window for the kind that support names and sets support's
    // sheet back to none when the sheet closes, however it closes. Returns the sheet (deleted when
    // closed), or none when support names no kind.
    static SupportSheet *present(QWidget *window, Support &support, const SupportDetails &details);

    SupportKind kind() const { return m_kind; }
    const SupportDetails &details() const { return m_details; }
    QString address() const { return m_address; }
    QString written() const;

    // The mail body: the user's text, then the facts.
    QString fullBody() const;

    // "Open Email": asks the desktop to open the mailto draft. The sheet closes once a mail application
    // took it; otherwise it stays open with the typed text and says so (draftFailed).
    void openDraft();
    // The failure notice's button: the address, the subject and the full body as plain text.
    void copyWithAddress();
    // "Copy Details": puts the full body on the clipboard as plain text; the sheet stays open.
    void copyDetails();
    // "Show Log in File Manager": reveals the newest conversion log; the sheet stays open.
    void showLog();

signals:
    void draftFailed();

private:
    QCoro::Task<> handOver();

    SupportKind m_kind;
    SupportDetails m_details;
    QString m_address;
    QPlainTextEdit *m_editor = nullptr;
    QPushButton *m_openButton = nullptr;
    QWidget *m_failure = nullptr;
};
