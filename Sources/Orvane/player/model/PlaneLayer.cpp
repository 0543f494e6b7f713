/*
 * Holds one plane's optional image; every set signals except clearing an already empty layer.
 */
#include "PlaneLayer.h"

PlaneLayer::PlaneLayer(QObject *parent)
    : QObject(parent)
{ }

void PlaneLayer::setContents(const std::optional<QImage> &contents)
{
    if (!contents && !m_contents)
        return;
    m_contents = contents;
    emit contentsChanged();
}
