#pragma once

#include "Orvane/player/model/TransportState.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSlider;
class QStackedWidget;
class QToolButton;

// The strip along the bottom of the player window: the playback controls with the timecode, the frame
// counter and "Open…"; the cache fill's progress or the scrub slider; one line of status. It draws the
// TransportState it is given and reports what the user does; it acts on nothing itself. Space toggles
// playback anywhere in the window that holds it. Main thread.
class TransportBar : public QWidget
{
    Q_OBJECT

public:
    explicit TransportBar(QWidget *parent = nullptr);

    void setState(const TransportState &state);
    const TransportState &state() const { return m_state; }

    QToolButton *recueButton() const { return m_recue; }
    QToolButton *playButton() const { return m_play; }
    QToolButton *pauseButton() const { return m_pause; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QToolButton *soundToggle() const { return m_sound; }
    QToolButton *loopToggle() const { return m_loop; }
    QComboBox *ratePicker() const { return m_rates; }
    QShortcut *playToggleKey() const { return m_space; }
    QLabel *timecodeLabel() const { return m_timecode; }
    QLabel *counterLabel() const { return m_counter; }
    QPushButton *openButton() const { return m_open; }
    QSlider *scrubSlider() const { return m_slider; }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *statusLabel() const { return m_status; }
    // The status row's whole text (the label shows it cut to one line).
    QString statusText() const;

signals:
    void recue();
    void play();
    void pause();
    // Space: pause while playing, else play.
    void togglePlay();
    void rateChosen(double rate);
    // -1 previous frame, +1 next frame.
    void step(int frames);
    void mutedChosen(bool muted);
    void loopChosen(bool loop);
    // The user moved the slider to a frame.
    void scrubbed(double frame);
    void openChosen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QToolButton *imageButton(const QString &symbol, const QString &help);
    void showStatus();

    TransportState m_state;
    QToolButton *m_recue;
    QToolButton *m_play;
    QToolButton *m_pause;
    QShortcut *m_space;
    QComboBox *m_rates;
    QToolButton *m_previous;
    QToolButton *m_next;
    QToolButton *m_sound;
    QToolButton *m_loop;
    QLabel *m_timecode;
    QLabel *m_counter;
    QPushButton *m_open;
    QStackedWidget *m_second;
    QProgressBar *m_progress;
    QSlider *m_slider;
    QLabel *m_status = nullptr;
};
