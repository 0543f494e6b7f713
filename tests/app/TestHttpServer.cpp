/*
 * A small HTTP server for tests on a loopback port. Each connection is answered once its request
 * headers arrive, with the status, body and type set by respond(), or held until release() while
 * holding is on. Each socket closes after answering and deletes itself once disconnected.
 */
#include "TestHttpServer.h"

#include <QTcpSocket>

TestHttpServer::TestHttpServer()
{
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The property keeps a request from being counted twice across readyRead signals;
                // peek leaves the data unread.
                if (!socket->property("seen").toBool() && socket->peek(4096).contains("\r\n\r\n")) {
                    socket->setProperty("seen", true);
                    ++m_requests;
                    if (m_holding)
                        m_waiting.append(socket);
                    else
                        answer(socket);
                }
            });
        }
    });
}

void TestHttpServer::respond(int status, const QByteArray &body, const QByteArray &contentType)
{
    m_status = status;
    m_body = body;
    m_contentType = contentType;
}

void TestHttpServer::release()
{
    m_holding = false;
    // exchange empties the list first, so no socket is answered twice.
    for (QTcpSocket *socket : std::exchange(m_waiting, {}))
        answer(socket);
}

QUrl TestHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/orvane/version.json").arg(m_server.serverPort()));
}

void TestHttpServer::answer(QTcpSocket *socket)
{
    QByteArray response = "HTTP/1.0 " + QByteArray::number(m_status) + " Answer\r\n";
    response += "Content-Type: " + m_contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += m_body;
    socket->write(response);
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}
