/*
 * Records where a chip press happened and how many clicks it carried. At release it decides
 * between a click and a double click, unless the pointer moved with the button down, in which case
 * the caller hands over to drag(). Both release() and drag() clear the recorded press, so a
 * release after a drag only logs and returns. Every step is traced.
 */
#include "MultiFileDrag.h"
#include "Orvane/batch/model/MultiFileDragClaim.h"
#include "Orvane/engine/Trace.h"

#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QWidget>

#include <cmath>

void MultiFileDrag::press(QPoint position, int clicks)
{
    Trace::log(QStringLiteral("mouseDown reached the chip, clicks=%1").arg(clicks));
    m_pressedAt = position;
    m_clicks = clicks;
    MultiFileDragClaim::claim();
}

void MultiFileDrag::release(QPoint position, Qt::KeyboardModifiers modifiers)
{
    if (!m_pressedAt) {
        Trace::log(QStringLiteral("mouseUp with no recorded press"));
        return;
    }
    // The distance is measured in a straight line. A press at (10, 10) released at (13, 13) moved
    // about 4.2 points, which is 4 or more, so nothing is reported.
    const QPoint delta = position - *m_pressedAt;
    const double moved = std::hypot(double(delta.x()), double(delta.y()));
    m_pressedAt.reset();
    Trace::log(QStringLiteral("mouseUp moved=%1 clicks=%2").arg(moved, 0, 'f', 1).arg(m_clicks));
    if (moved >= 4.0)
        return;
    if (m_clicks < 2) {
        if (click)
            click(modifiers);
    } else if (doubleClick) {
        doubleClick();
    }
}

void MultiFileDrag::drag(QWidget *source)
{
    Trace::log(QStringLiteral("mouseDragged -> starting a drag"));
    m_pressedAt.reset();
    const QList<QUrl> files = existing(urls ? urls() : QList<QUrl> {});
    if (files.isEmpty())
        return;

    // The files' icons, stacked a few pixels apart.
    const qreal ratio = source->devicePixelRatioF();
    const int shown = std::min<int>(files.size(), 4);
    const int step = 4;
    // The image is square and grows by 4 points for each extra icon. Three files give 32 + 4·2 =
    // 40 points, which is 80 pixels at ratio 2.
    QPixmap image(QSize(32 + step * (shown - 1), 32 + step * (shown - 1)) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QFileIconProvider icons;
        // Icons are drawn from the last to the first, so the first file's icon ends up on top at
        // the top-left corner, centred on the (16, 16) hot spot.
        for (int i = shown - 1; i >= 0; --i) {
            const QIcon icon = icons.icon(QFileInfo(files.at(i).toLocalFile()));
            painter.drawPixmap(i * step, i * step, icon.pixmap(QSize(32, 32), ratio));
        }
    }

    auto *mime = new QMimeData;
    mime->setUrls(files);
    auto *session = new QDrag(source);
    session->setMimeData(mime);
    session->setPixmap(image);
    session->setHotSpot(QPoint(16, 16));
    session->exec(Qt::CopyAction, Qt::CopyAction);
}

QList<QUrl> MultiFileDrag::existing(const QList<QUrl> &urls)
{
    QList<QUrl> kept;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            kept.append(url);
    }
    return kept;
}
