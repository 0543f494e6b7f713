#pragma once

#include <QPointer>
#include <QWidget>

class ConversionModel;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The settings pane beside the list, 300 pixels wide: the sections Output, Conversion, Playback and
// Destination. Each control shows a stored setting of the model and writes it only when the user
// chooses (refilling a picker writes nothing); which controls show follows the format and the rows.
// The destination's buttons are requests the window's destination handling answers; the folder's entry
// count and whether it can be cleared come in through setDestinationSummary(). Main thread.
class Inspector : public QWidget
{
    Q_OBJECT

public:
    explicit Inspector(ConversionModel *model, QWidget *parent = nullptr);

    // What the window's destination handling says: the entry count text ("Empty", "3 items"), whether
    // Clear… and Change… / Show may be offered, and the note under the write-beside switch.
    void
    setDestinationSummary(const QString &contents, bool canClear, bool canChange, const QString &besideNote);

    static const QStringList &frameRates();

    QComboBox *formatPicker() const { return m_format; }
    QComboBox *standardPicker() const { return m_standard; }
    QComboBox *frameRatePicker() const { return m_frameRate; }
    QWidget *fieldOrderPicker() const { return m_fieldOrder; }
    QLabel *cautionLabel() const { return m_caution; }
    QCheckBox *tgaInterlacedSwitch() const { return m_tgaInterlaced; }
    QCheckBox *includeAudioSwitch() const { return m_includeAudio; }
    QCheckBox *ignoreKeySwitch() const { return m_ignoreKey; }
    QWidget *playbackSection() const { return m_playback; }
    QCheckBox *writeBesideSwitch() const { return m_writeBeside; }
    QToolButton *clearButton() const { return m_clear; }
    QToolButton *changeButton() const { return m_change; }
    QToolButton *showButton() const { return m_show; }
    QLabel *destinationContents() const { return m_contents; }
    // The destination's name and the folder written to while writing beside the sources, unelided.
    QString folderName() const { return m_folderName; }
    QString besideText() const { return m_besideText; }

protected:
    void resizeEvent(QResizeEvent *event) override;

signals:
    void changeDestinationRequested();
    void showDestinationRequested();
    void clearDestinationRequested();

private:
    void refresh();
    void refillFormats();
    void refillStandards();
    void refreshDestination();
    // Shows or hides a form row with its label.
    void showRow(QFormLayout *form, QWidget *field, bool shown);

    QPointer<ConversionModel> m_model;
    QFormLayout *m_outputForm = nullptr;
    QComboBox *m_format = nullptr;
    QComboBox *m_standard = nullptr;
    QComboBox *m_frameRate = nullptr;
    QWidget *m_fieldOrder = nullptr;
    QButtonGroup *m_fieldOrders = nullptr;
    QWidget *m_cautionBox = nullptr;
    QLabel *m_caution = nullptr;
    QCheckBox *m_tgaInterlaced = nullptr;
    QCheckBox *m_includeAudio = nullptr;
    QCheckBox *m_ignoreKey = nullptr;
    QWidget *m_playback = nullptr;
    QCheckBox *m_autoPlay = nullptr;
    QCheckBox *m_loopPlay = nullptr;
    QLabel *m_folder = nullptr;
    QLabel *m_contents = nullptr;
    QToolButton *m_change = nullptr;
    QToolButton *m_show = nullptr;
    QToolButton *m_clear = nullptr;
    QCheckBox *m_writeBeside = nullptr;
    QWidget *m_besideBox = nullptr;
    QLabel *m_beside = nullptr;
    QString m_folderName;
    QString m_besideText;
    bool m_canClear = false;
    bool m_canChange = true;
};
