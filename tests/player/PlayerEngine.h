/*
 * Request helpers and a thin wrapper around EngineProcess for the player tests. openArgs and
 * frameArgs build the argument objects that "player_open" and "player_frame" take. send returns a
 * request id and reply waits for that id's answer, so several requests can be sent before any
 * answer is read. call and error each send one request, wait for it, and turn its "ok" flag into a
 * test expectation. events exposes what the engine reported besides replies.
 */
#pragma once

#include "EngineProcess.h"

#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

inline QJsonObject openArgs(const QString &path, int slotCount)
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("slots"), slotCount}};
}

inline QJsonObject frameArgs(int index, int slot)
{
    return {{QStringLiteral("index"), index}, {QStringLiteral("slot"), slot}};
}

// The engine child with the few calls these tests make.
class PlayerEngine
{
public:
    PlayerEngine() { EngineProcess::ensureApplication(); }

    qint64 send(const QString &cmd, const QJsonObject &args = {}) { return m_engine.send(cmd, args); }
    // When no reply arrives this yields an empty object, whose missing "ok" reads as false, so
    // call fails its expectation and error returns nothing.
    QJsonObject reply(qint64 id) { return m_engine.waitForReply(id).value_or(QJsonObject {}); }

    // The result of a request that must succeed.
    QJsonObject call(const QString &cmd, const QJsonObject &args = {})
    {
        const QJsonObject answer = reply(send(cmd, args));
        // The message names the command and the engine's "error" text, so a failed call shows
        // which request went wrong.
        EXPECT_TRUE(answer.value(QStringLiteral("ok")).toBool())
            << cmd.toStdString() << ": " << answer.value(QStringLiteral("error")).toString().toStdString();
        return answer.value(QStringLiteral("result")).toObject();
    }

    // The error of a request that must fail; nothing when it succeeded.
    std::optional<QString> error(const QString &cmd, const QJsonObject &args = {})
    {
        const QJsonObject answer = reply(send(cmd, args));
        // An empty answer means no reply came, which is not the failure being asked for, so it
        // returns nothing like a success does.
        if (answer.value(QStringLiteral("ok")).toBool() || answer.isEmpty())
            return std::nullopt;
        // A failed request must not carry a result alongside its error.
        EXPECT_FALSE(answer.contains(QStringLiteral("result")));
        return answer.value(QStringLiteral("error")).toString();
    }

    const QList<QJsonObject> &events() const { return m_engine.events(); }

private:
    EngineProcess m_engine;
};
