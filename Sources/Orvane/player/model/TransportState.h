#pragma once

#include <QString>

#include <array>
#include <optional>

// What the player window's transport bar shows, read from the player clip and the window's own state,
// with the rules that enable and show its controls. A plain value: the window fills one whenever the clip
// changes and the bar draws it; the bar keeps no state of its own.
struct TransportState
{
    bool hasClip = false;
    bool loading = false;
    bool playing = false;
    qint64 index = 0;
    qint64 frames = 0;
    QString kind;
    bool hasSound = false;
    bool muted = false;
    bool loop = false;
    double rate = 25.0;
    double progress = 0;
    QString timecode = QStringLiteral("--:--:--:--");
    QString status;
    // Replaces the status line while present.
    std::optional<QString> dropNote;
    double scrub = 0;

    // The rates offered for a TGA sequence, which carries none of its own.
    static constexpr std::array<double, 8> rates {23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
    // "25fps", "29.970fps": whole rates without decimals, the others with three.
    static QString rateTitle(double rate);

    bool atStart() const { return index == 0; }
    bool atEnd() const { return frames == 0 || index >= frames - 1; }

    // Recue works on any frame, the first included, once the cache fill has ended.
    bool canRecue() const { return hasClip && !loading; }
    bool canPlay() const { return hasClip && !loading && !playing; }
    bool canPause() const { return playing; }
    // Space: pause while playing, else play.
    bool canToggle() const { return hasClip && !loading; }
    bool canStepBack() const { return hasClip && index != 0; }
    bool canStepForward() const { return hasClip && index < frames - 1; }
    bool showsRates() const { return hasClip && kind == QLatin1String("tga"); }
    bool showsSound() const { return hasSound; }
    bool showsCounter() const { return frames > 0; }
    // "frame <n> of <m>", counted from 1.
    QString counter() const;
    // The second row shows the cache fill's progress while loading and the scrub slider otherwise.
    bool showsSlider() const { return !loading; }
    bool sliderEnabled() const { return hasClip; }
    // The slider runs from 0 to this, never less than 1.
    double sliderMaximum() const;
};
