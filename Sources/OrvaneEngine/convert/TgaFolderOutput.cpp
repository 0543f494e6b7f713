#include "TgaFolderOutput.h"

#include "media/TgaWriter.h"

TgaFolderOutput::TgaFolderOutput(const OutputSpec &spec)
    : m_prefix(spec.path + u'/' + spec.frameBase)
    , m_digits(spec.frameDigits)
    , m_keyed(spec.keyed)
{ }

void TgaFolderOutput::writeFrame(int64_t index, const Picture &picture)
{
    const QString path = m_prefix + QStringLiteral("%1.tga").arg(index + 1, m_digits, 10, QChar(u'0'));
    TgaWriter::write(path, picture.data(), picture.width, picture.height, picture.stride(), m_keyed);
}
