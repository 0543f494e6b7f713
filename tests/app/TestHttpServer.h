#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A one-route HTTP/1.0 server on 127.0.0.1 for update checks: answers every request with the
// configured status and body, optionally only after release() is called.
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    TestHttpServer();

    void respond(int status, const QByteArray &body, const QByteArray &contentType = "application/json");
    // Requests wait unanswered until release().
    void hold() { m_holding = true; }
    void release();

    QUrl url() const;
    int requestCount() const { return m_requests; }

private:
    void answer(QTcpSocket *socket);

    QTcpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_contentType;
    bool m_holding = false;
    int m_requests = 0;
    QList<QTcpSocket *> m_waiting;
};
