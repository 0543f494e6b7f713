/*
 * Paints one plane's image. The panel owns its layer and hands it to the sink when the panel is
 * made. Each change to the layer's contents schedules a repaint. The repaint fills the panel black
 * and draws the image fitted and centred, worked out in device pixels.
 */
#include "FramePanel.h"

#include "Orvane/player/model/FrameSink.h"
#include "Orvane/player/model/PlaneLayer.h"

#include <QPainter>

FramePanel::FramePanel(Plane plane, FrameSink &sink, QWidget *parent)
    : QWidget(parent)
    , m_plane(plane)
    , m_layer(new PlaneLayer(this))
{
    // paintEvent fills the whole rect black before drawing, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_layer, &PlaneLayer::contentsChanged, this, qOverload<>(&QWidget::update));
    sink.attach(m_layer, plane);
}

QRectF FramePanel::fitted(QSizeF imageSize, QSizeF panelSize)
{
    if (imageSize.isEmpty() || panelSize.isEmpty())
        return {};
    const QSizeF size = imageSize.scaled(panelSize, Qt::KeepAspectRatio);
    return QRectF(QPointF((panelSize.width() - size.width()) / 2, (panelSize.height() - size.height()) / 2),
                  size);
}

void FramePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const std::optional<QImage> &image = m_layer->contents();
    if (!image || image->isNull())
        return;
    // Device pixels, so that "enlarging" means what the screen shows.
    const qreal ratio = devicePixelRatioF();
    // Example: a 1920×1080 image in an 800×600 panel at ratio 2 fits 1600×900 at (0, 150) in the
    // 1600×1200 device area, and is drawn at (0, 75), 800×450.
    const QRectF target = fitted(image->size(), QSizeF(size()) * ratio);
    // Smoothing is used only when the image is drawn narrower than it is: 1600 < 1920 above is
    // smoothed, while enlargements keep hard pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < image->width());
    painter.drawImage(QRectF(target.topLeft() / ratio, target.size() / ratio), *image);
}
