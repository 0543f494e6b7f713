#include "PlatformError.h"

PlatformError::PlatformError(const QString &message)
    : m_message(message)
    , m_what(message.toUtf8())
{ }
