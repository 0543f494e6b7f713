#pragma once

#include <QJsonObject>

class RequestArgs;

namespace Commands {
// "probe": what this engine is, where it sits, the video standards it offers, the writers whose codecs
// the linked FFmpeg libraries provide, and the length of an SWS header really built by the writer.
QJsonObject probe(const RequestArgs &args);
} // namespace Commands
