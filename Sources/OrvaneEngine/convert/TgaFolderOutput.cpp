#include "TgaFolderOutput.h"

#include "core/CommandError.h"
#include "media/TgaWriter.h"

#include <QFileInfo>

TgaFolderOutput::TgaFolderOutput(const OutputSpec &spec)
    : m_prefix(spec.path + u'/' + spec.frameBase)
    , m_frames(spec.frames)
    , m_digits(spec.frameDigits)
    , m_keyed(spec.keyed)
{ }

void TgaFolderOutput::writeFrame(int64_t index, const Picture &picture)
{
    if (picture.order == pixelOrder())
        TgaWriter::writeOrdered(framePath(index), picture.data(), picture.width, picture.height, m_keyed);
    else
        TgaWriter::write(
            framePath(index), picture.data(), picture.width, picture.height, picture.stride(), m_keyed);
}

void TgaFolderOutput::finish()
{
    for (int64_t index = 0; index < m_frames; ++index) {
        const QFileInfo frame(framePath(index));
        if (!frame.isFile())
            throw CommandError(
                QStringLiteral("%1 went missing while the frames were written.").arg(frame.fileName()));
    }
}

QString TgaFolderOutput::framePath(int64_t index) const
{
    return m_prefix + QStringLiteral("%1.tga").arg(index + 1, m_digits, 10, QChar(u'0'));
}
