#pragma once

#include "Orvane/player/model/Plane.h"

#include <QWidget>

class FrameSink;
class PlaneLayer;

// One plane's panel in the player window: paints its layer's image fitted to the panel with its aspect
// kept, centred on black; enlarged images show hard pixels, reduced ones are smoothed. It registers its
// layer with the sink once, when made; frames reach it only through the sink. Main thread.
class FramePanel : public QWidget
{
    Q_OBJECT

public:
    FramePanel(Plane plane, FrameSink &sink, QWidget *parent = nullptr);

    Plane plane() const { return m_plane; }
    PlaneLayer *layer() const { return m_layer; }

    // Where an image of `imageSize` is drawn in a panel of `panelSize`: as large as fits, aspect kept,
    // centred (an empty rectangle for an empty image).
    static QRectF fitted(QSizeF imageSize, QSizeF panelSize);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Plane m_plane;
    PlaneLayer *m_layer;
};
