/*
 * Maps the design's symbol names to icons. themeName looks a symbol up in a fixed table of
 * freedesktop names. named asks the desktop theme for that name and uses the bundled SVG from the
 * resources as the fallback. tinted draws the bundled shape, or the icon from named when nothing
 * is bundled, recoloured in a single colour.
 */
#include "Icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>

QString Icons::themeName(const QString &symbol)
{
    // The table is built once, on the first call. Several symbols can share one theme name: folder
    // and folder.fill both map to folder, and photo and photo.stack both map to image-x-generic.
    static const QHash<QString, QString> names {
        {QStringLiteral("xmark.octagon.fill"), QStringLiteral("dialog-error")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("folder.fill"), QStringLiteral("folder")},
        {QStringLiteral("doc.fill"), QStringLiteral("text-x-generic")},
        {QStringLiteral("photo.stack"), QStringLiteral("image-x-generic")},
        {QStringLiteral("play.rectangle"), QStringLiteral("video-display")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("backward.end.fill"), QStringLiteral("media-skip-backward")},
        {QStringLiteral("backward.frame.fill"), QStringLiteral("media-seek-backward")},
        {QStringLiteral("forward.frame.fill"), QStringLiteral("media-seek-forward")},
        {QStringLiteral("speaker.slash.fill"), QStringLiteral("audio-volume-muted")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("repeat"), QStringLiteral("media-playlist-repeat")},
        {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("software-update-available")},
        {QStringLiteral("arrow.turn.down.right"), QStringLiteral("go-jump")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("film"), QStringLiteral("video-x-generic")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic")},
        {QStringLiteral("square.stack.3d.down.right"), QStringLiteral("drive-multidisk")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("minus"), QStringLiteral("list-remove")},
    };
    // A symbol missing from the table gives an empty string, which named takes to mean there is no
    // theme icon.
    return names.value(symbol);
}

QIcon Icons::named(const QString &symbol)
{
    const QString bundled = QStringLiteral(":/icons/") + symbol + QStringLiteral(".svg");
    // A symbol with no bundled drawing gets a null fallback, so its icon comes from the theme
    // alone.
    const QIcon fallback = QFile::exists(bundled) ? QIcon(bundled) : QIcon();
    const QString theme = themeName(symbol);
    // With no theme name there is nothing to look up; the result is null when nothing is bundled
    // either.
    if (theme.isEmpty())
        return fallback;
    // fromTheme gives back the fallback when the current theme lacks the name.
    return QIcon::fromTheme(theme, fallback);
}

QPixmap Icons::tinted(const QString &symbol, const QColor &colour, int size, qreal devicePixelRatio)
{
    // The bundled drawings are one-colour shapes with holes, so their outline reads in any colour; a
    // theme icon may be many-coloured and is used only when nothing is bundled.
    const QString bundled = QStringLiteral(":/icons/") + symbol + QStringLiteral(".svg");
    // This order is the reverse of named's: the bundled drawing comes first because recolouring
    // needs a shape in a single colour.
    const QIcon icon = QFile::exists(bundled) ? QIcon(bundled) : named(symbol);
    if (icon.isNull())
        return {};
    // size is in device-independent pixels, so a size of 16 at a ratio of 2 asks for a pixmap of
    // 32 × 32 device pixels.
    QPixmap pixmap = icon.pixmap(QSize(size, size), devicePixelRatio);
    QPainter painter(&pixmap);
    // SourceIn keeps each pixel's alpha and replaces its colour, so the transparent holes stay
    // transparent and every opaque pixel takes the given colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}
