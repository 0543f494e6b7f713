#pragma once

#include <QImage>
#include <QObject>

#include <optional>

// What one plane panel shows: an image or nothing (the panel's black background). The frame sink sets it;
// the panel that owns it repaints when it changes. Main thread.
class PlaneLayer : public QObject
{
    Q_OBJECT

public:
    explicit PlaneLayer(QObject *parent = nullptr);

    const std::optional<QImage> &contents() const { return m_contents; }
    // Every call notifies, as each frame shown is a new picture even when it looks the same.
    void setContents(const std::optional<QImage> &contents);

signals:
    void contentsChanged();

private:
    std::optional<QImage> m_contents;
};
