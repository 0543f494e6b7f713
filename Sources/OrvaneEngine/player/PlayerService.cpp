#include "PlayerService.h"

#include "core/CommandError.h"

struct PlayerService::State
{};

PlayerService::PlayerService()
    : m_state(std::make_unique<State>())
{}

PlayerService::~PlayerService() = default;

QJsonObject PlayerService::open(const QJsonObject &)
{
    throw CommandError(QStringLiteral("The player is not available in this build."));
}

QJsonObject PlayerService::frame(const QJsonObject &)
{
    throw CommandError(QStringLiteral("No clip is open."));
}

QJsonObject PlayerService::audio(const QJsonObject &)
{
    throw CommandError(QStringLiteral("No clip is open."));
}

QJsonObject PlayerService::close(const QJsonObject &)
{
    return QJsonObject{{QStringLiteral("closed"), false}};
}
