/*
 * Builds the fixed-width, scrolling settings pane: Output, Conversion, Playback and Destination
 * sections, each a header over a raised panel. User edits travel one way, from activated and
 * clicked signals into the model's setters. Those signals fire only on user action, so refresh()
 * can set controls without writing settings back. Every listed model change reruns refresh(),
 * which refills the combos under signal blockers, sets the checks and shows or hides rows by the
 * format's rules. The destination counts, button states and beside note come from outside through
 * setDestinationSummary(). They are kept and reapplied by refreshDestination(), which also reruns
 * on resize to re-elide text.
 */
#include "Inspector.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/platform/Icons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A titled group of the form: its header, then its rows on a raised panel.
QWidget *section(const QString &title, QWidget *parent, QLayout *content)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *header = new QLabel(title, box);
    header->setObjectName(QStringLiteral("sectionHeader"));
    QFont bold = header->font();
    bold.setWeight(QFont::DemiBold);
    header->setFont(bold);
    header->setContentsMargins(4, 0, 0, 0);
    column->addWidget(header);
    auto *panel = new QFrame(box);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    // The panel takes over the caller's layout, so the same layout object gets its margins
    // afterwards.
    panel->setLayout(content);
    content->setContentsMargins(8, 8, 8, 8);
    column->addWidget(panel);
    return box;
}

QFont captionFont(const QFont &base)
{
    QFont caption = base;
    // Captions are scaled relative to the base font: a 13-point base gives 10 points.
    caption.setPointSizeF(base.pointSizeF() * 10.0 / 13.0);
    return caption;
}

} // namespace

// One static list serves both filling the frame rate combo and finding the model's rate in
// refresh(). Its order is what maps a rate to a combo index.
const QStringList &Inspector::frameRates()
{
    static const QStringList rates {QStringLiteral("23.976"),
                                    QStringLiteral("24"),
                                    QStringLiteral("25"),
                                    QStringLiteral("29.97"),
                                    QStringLiteral("30"),
                                    QStringLiteral("50"),
                                    QStringLiteral("59.94"),
                                    QStringLiteral("60")};
    return rates;
}

Inspector::Inspector(ConversionModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("inspector"));
    setFixedWidth(300);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(10, 12, 10, 12);
    sections->setSpacing(14);

    // Output.
    m_outputForm = new QFormLayout;
    m_outputForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_outputForm->setRowWrapPolicy(QFormLayout::DontWrapRows);
    m_format = new QComboBox(this);
    // A minimum content length, instead of the longest entry, keeps the combos narrow enough for
    // the 300-pixel pane.
    m_format->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_format->setMinimumContentsLength(8);
    m_format->setObjectName(QStringLiteral("format"));
    m_outputForm->addRow(QStringLiteral("Format"), m_format);
    m_standard = new QComboBox(this);
    m_standard->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_standard->setMinimumContentsLength(6);
    m_standard->setObjectName(QStringLiteral("standard"));
    m_outputForm->addRow(QStringLiteral("Video standard"), m_standard);
    m_frameRate = new QComboBox(this);
    m_frameRate->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_frameRate->setMinimumContentsLength(6);
    m_frameRate->setObjectName(QStringLiteral("frameRate"));
    m_frameRate->addItems(frameRates());
    m_outputForm->addRow(QStringLiteral("Frame rate"), m_frameRate);
    m_fieldOrder = new QWidget(this);
    m_fieldOrder->setObjectName(QStringLiteral("fieldOrder"));
    auto *segments = new QHBoxLayout(m_fieldOrder);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_fieldOrders = new QButtonGroup(this);
    // Each button's text is the field order value itself. It is passed to setFieldOrder on click
    // and compared with the model's value in refresh().
    for (const QString &order : {QStringLiteral("TFF"), QStringLiteral("BFF")}) {
        auto *b = new QPushButton(order, m_fieldOrder);
        b->setObjectName(order);
        b->setCheckable(true);
        // Without auto-default, these buttons do not become the default button when they take
        // focus.
        b->setAutoDefault(false);
        segments->addWidget(b);
        m_fieldOrders->addButton(b);
    }
    // Exclusive means checking one field order unchecks the other.
    m_fieldOrders->setExclusive(true);
    m_outputForm->addRow(QStringLiteral("Field order"), m_fieldOrder);
    m_cautionBox = new QWidget(this);
    auto *cautionRow = new QHBoxLayout(m_cautionBox);
    cautionRow->setContentsMargins(0, 2, 0, 0);
    cautionRow->setSpacing(6);
    const QColor orange(0xe0, 0x7b, 0x00);
    auto *triangle = new QLabel(m_cautionBox);
    triangle->setPixmap(
        Icons::tinted(QStringLiteral("exclamationmark.triangle.fill"), orange, 13, devicePixelRatioF()));
    triangle->setAlignment(Qt::AlignTop);
    cautionRow->addWidget(triangle, 0, Qt::AlignTop);
    m_caution = new QLabel(m_cautionBox);
    m_caution->setObjectName(QStringLiteral("caution"));
    m_caution->setWordWrap(true);
    m_caution->setFont(captionFont(font()));
    QPalette cautionPalette = m_caution->palette();
    cautionPalette.setColor(QPalette::WindowText, orange);
    m_caution->setPalette(cautionPalette);
    cautionRow->addWidget(m_caution, 1);
    // A row with only a widget spans both columns, so the caution wraps across the pane's full
    // width.
    m_outputForm->addRow(m_cautionBox);
    sections->addWidget(section(QStringLiteral("Output"), content, m_outputForm));

    // Conversion.
    auto *conversion = new QVBoxLayout;
    conversion->setSpacing(6);
    m_tgaInterlaced = new QCheckBox(QStringLiteral("TGA source interlaced"), this);
    m_includeAudio = new QCheckBox(QStringLiteral("Include audio"), this);
    m_ignoreKey = new QCheckBox(QStringLiteral("Ignore key"), this);
    m_tgaInterlaced->setObjectName(QStringLiteral("tgaInterlaced"));
    m_includeAudio->setObjectName(QStringLiteral("includeAudio"));
    m_ignoreKey->setObjectName(QStringLiteral("ignoreKey"));
    conversion->addWidget(m_tgaInterlaced);
    conversion->addWidget(m_includeAudio);
    conversion->addWidget(m_ignoreKey);
    sections->addWidget(section(QStringLiteral("Conversion"), content, conversion));

    // Playback.
    auto *playback = new QVBoxLayout;
    playback->setSpacing(6);
    m_autoPlay = new QCheckBox(QStringLiteral("Auto play"), this);
    m_loopPlay = new QCheckBox(QStringLiteral("Loop play"), this);
    m_autoPlay->setObjectName(QStringLiteral("autoPlay"));
    m_loopPlay->setObjectName(QStringLiteral("loopPlay"));
    playback->addWidget(m_autoPlay);
    playback->addWidget(m_loopPlay);
    // The whole section box is kept so refresh() can hide Playback as a unit.
    m_playback = section(QStringLiteral("Playback"), content, playback);
    m_playback->setObjectName(QStringLiteral("playback"));
    sections->addWidget(m_playback);

    // Destination.
    auto *destination = new QVBoxLayout;
    destination->setSpacing(6);
    auto *place = new QHBoxLayout;
    auto *folderSymbol = new QLabel(this);
    folderSymbol->setPixmap(Icons::named(QStringLiteral("folder")).pixmap(16, 16));
    place->addWidget(folderSymbol);
    m_folder = new QLabel(this);
    m_folder->setObjectName(QStringLiteral("destinationFolder"));
    m_folder->setTextFormat(Qt::PlainText);
    m_folder->setMinimumWidth(40);
    // An Ignored horizontal policy stops a long folder name from widening the pane. The name is
    // elided to the label's width in refreshDestination() instead.
    m_folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    place->addWidget(m_folder, 1);
    m_contents = new QLabel(this);
    m_contents->setObjectName(QStringLiteral("destinationContents"));
    m_contents->setFont(captionFont(font()));
    m_contents->setForegroundRole(QPalette::PlaceholderText);
    place->addWidget(m_contents);
    destination->addLayout(place);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // Small buttons, so that the three fit the pane's width.
    const auto small = [this](const QString &title, const QString &name) {
        auto *b = new QToolButton(this);
        b->setText(title);
        b->setObjectName(name);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return b;
    };
    m_change = small(QStringLiteral("Change…"), QStringLiteral("changeDestination"));
    m_show = small(QStringLiteral("Show in File Manager"), QStringLiteral("showDestination"));
    m_show->setIcon(Icons::named(QStringLiteral("folder")));
    m_show->setIconSize(QSize(14, 14));
    m_clear = small(QStringLiteral("Clear…"), QStringLiteral("clearDestination"));
    m_clear->setToolTip(QStringLiteral("Move everything in the destination to the Trash"));
    for (QToolButton *b : {m_change, m_show, m_clear}) {
        QFont small = b->font();
        small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
        b->setFont(small);
    }
    buttons->addWidget(m_change);
    buttons->addWidget(m_show);
    buttons->addStretch(1);
    buttons->addWidget(m_clear);
    destination->addLayout(buttons);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    destination->addWidget(line);
    m_writeBeside = new QCheckBox(QStringLiteral("Write beside the source files"), this);
    m_writeBeside->setObjectName(QStringLiteral("writeBeside"));
    m_writeBeside->setToolTip(
        QStringLiteral("Put the output on the same drive as the sources, in a folder called Orvane"));
    destination->addWidget(m_writeBeside);
    m_besideBox = new QWidget(this);
    auto *besideRow = new QHBoxLayout(m_besideBox);
    besideRow->setContentsMargins(0, 0, 0, 0);
    besideRow->setSpacing(6);
    auto *turn = new QLabel(m_besideBox);
    turn->setPixmap(Icons::tinted(QStringLiteral("arrow.turn.down.right"),
                                  palette().color(QPalette::PlaceholderText),
                                  12,
                                  devicePixelRatioF()));
    besideRow->addWidget(turn);
    m_beside = new QLabel(m_besideBox);
    m_beside->setObjectName(QStringLiteral("besideNote"));
    m_beside->setFont(captionFont(font()));
    m_beside->setForegroundRole(QPalette::PlaceholderText);
    m_beside->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_beside->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    besideRow->addWidget(m_beside, 1);
    destination->addWidget(m_besideBox);
    sections->addWidget(section(QStringLiteral("Destination"), content, destination));
    sections->addStretch(1);

    // The user's choices, and only those, write settings.
    connect(m_format, &QComboBox::activated, this, [this](int index) {
        if (const auto format = OutputFormat::fromRawValue(m_format->itemText(index)); format && m_model)
            m_model->setFormat(*format);
    });
    connect(m_standard, &QComboBox::activated, this, [this](int index) {
        if (m_model)
            m_model->setStandard(m_standard->itemText(index));
    });
    connect(m_frameRate, &QComboBox::activated, this, [this](int index) {
        if (m_model)
            m_model->setMovFPS(m_frameRate->itemText(index));
    });
    connect(m_fieldOrders, &QButtonGroup::buttonClicked, this, [this](QAbstractButton *b) {
        if (m_model)
            m_model->setFieldOrder(b->text());
    });
    // clicked, unlike toggled, does not fire on setChecked, so the checks refresh() sets write
    // nothing back to the model.
    connect(m_tgaInterlaced, &QCheckBox::clicked, this, [this](bool on) { m_model->setTgaInterlaced(on); });
    connect(m_includeAudio, &QCheckBox::clicked, this, [this](bool on) { m_model->setIncludeAudio(on); });
    connect(m_ignoreKey, &QCheckBox::clicked, this, [this](bool on) { m_model->setIgnoreKey(on); });
    connect(m_autoPlay, &QCheckBox::clicked, this, [this](bool on) { m_model->setAutoPlay(on); });
    connect(m_loopPlay, &QCheckBox::clicked, this, [this](bool on) { m_model->setLoopPlay(on); });
    connect(m_writeBeside, &QCheckBox::clicked, this, [this](bool on) { m_model->setWriteBeside(on); });
    // The three destination buttons only emit requests; acting on them is left to whatever
    // connects the signals.
    connect(m_change, &QToolButton::clicked, this, &Inspector::changeDestinationRequested);
    connect(m_show, &QToolButton::clicked, this, &Inspector::showDestinationRequested);
    connect(m_clear, &QToolButton::clicked, this, &Inspector::clearDestinationRequested);

    // Each of these changes reruns the whole refresh(), since one setting can change which rows
    // and choices the others show.
    for (auto signal : {&ConversionModel::formatChanged,
                        &ConversionModel::standardChanged,
                        &ConversionModel::standardsChanged,
                        &ConversionModel::movFPSChanged,
                        &ConversionModel::fieldOrderChanged,
                        &ConversionModel::includeAudioChanged,
                        &ConversionModel::ignoreKeyChanged,
                        &ConversionModel::autoPlayChanged,
                        &ConversionModel::loopPlayChanged,
                        &ConversionModel::tgaInterlacedChanged,
                        &ConversionModel::itemsChanged,
                        &ConversionModel::inputTypeChanged,
                        &ConversionModel::writeBesideChanged,
                        &ConversionModel::convertingChanged,
                        &ConversionModel::destinationChanged})
        connect(model, signal, this, &Inspector::refresh);
    refresh();
}

void Inspector::showRow(QFormLayout *form, QWidget *field, bool shown)
{
    // Hiding by field hides the row's label together with the field.
    form->setRowVisible(field, shown);
}

void Inspector::refillFormats()
{
    // The blocker keeps clear(), addItems() and setCurrentIndex() from emitting the combo's change
    // signals while it is rebuilt.
    const QSignalBlocker quiet(m_format);
    const QList<OutputFormat> offered = m_model->offeredFormats();
    QStringList names;
    for (const OutputFormat &format : offered)
        names.append(format.rawValue());
    QStringList current;
    for (int i = 0; i < m_format->count(); ++i)
        current.append(m_format->itemText(i));
    // The list is rebuilt only when the offered names differ, so an unchanged list is not cleared
    // on every refresh.
    if (current != names) {
        m_format->clear();
        m_format->addItems(names);
    }
    // indexOf gives -1 when the model's format is not among those offered, which leaves the combo
    // with no selection.
    m_format->setCurrentIndex(int(names.indexOf(m_model->format().rawValue())));
}

void Inspector::refillStandards()
{
    const QSignalBlocker quiet(m_standard);
    const QStringList standards = m_model->standards();
    QStringList current;
    for (int i = 0; i < m_standard->count(); ++i)
        current.append(m_standard->itemText(i));
    if (current != standards) {
        m_standard->clear();
        m_standard->addItems(standards);
    }
    // A standard missing from the list likewise gives -1 and an empty combo.
    m_standard->setCurrentIndex(int(standards.indexOf(m_model->standard())));
}

void Inspector::refresh()
{
    if (!m_model)
        return;
    const OutputFormat format = m_model->format();
    refillFormats();
    refillStandards();
    {
        const QSignalBlocker quiet(m_frameRate);
        // A rate outside the fixed list, such as "48", gives -1 and shows no selection.
        m_frameRate->setCurrentIndex(int(frameRates().indexOf(m_model->movFPS())));
    }
    for (QAbstractButton *b : m_fieldOrders->buttons())
        b->setChecked(b->text() == m_model->fieldOrder());

    showRow(m_outputForm, m_standard, format.showsVideoStandard());
    showRow(m_outputForm, m_frameRate, format.showsFrameRate());
    // The field order row depends on the format together with the standard being interlaced and
    // the TGA interlaced flag.
    showRow(m_outputForm,
            m_fieldOrder,
            format.showsFieldOrder(m_model->interlacedStandard(), m_model->tgaInterlaced()));
    const auto caution = format.unverifiedNote();
    m_caution->setText(caution.value_or(QString()));
    // The caution row appears only when the format carries an unverified note, and its text is
    // cleared otherwise.
    showRow(m_outputForm, m_cautionBox, caution.has_value());

    m_tgaInterlaced->setVisible(m_model->hasTgaSeq());
    m_tgaInterlaced->setChecked(m_model->tgaInterlaced());
    // Include audio is offered only when the sources have audio and the format is SWS or
    // QuickTime.
    m_includeAudio->setVisible(m_model->hasAudio()
                               && (format == OutputFormat::kahunaSWS || format == OutputFormat::quicktime));
    m_includeAudio->setChecked(m_model->includeAudio());
    m_ignoreKey->setChecked(m_model->ignoreKey());
    // The format decides whether the whole Playback section is shown.
    m_playback->setVisible(format.showsPlaybackFlags());
    m_autoPlay->setChecked(m_model->autoPlay());
    m_loopPlay->setChecked(m_model->loopPlay());
    refreshDestination();
}

// The summary is stored in members rather than only shown, so refreshDestination() can reapply it
// after model changes and resizes.
void Inspector::setDestinationSummary(const QString &contents,
                                      bool canClear,
                                      bool canChange,
                                      const QString &besideNote)
{
    m_contents->setText(contents);
    m_canClear = canClear;
    m_canChange = canChange;
    m_besideText = besideNote;
    refreshDestination();
}

void Inspector::refreshDestination()
{
    if (!m_model)
        return;
    const QString destination = m_model->destination();
    // For a root such as "/" the file name is empty, so the whole path is shown instead.
    const QString name
        = QFileInfo(destination).fileName().isEmpty() ? destination : QFileInfo(destination).fileName();
    m_folderName = name;
    m_folder->setToolTip(destination);
    // Left elision keeps the end of the name visible. The width floor of 40 still leaves some text
    // before the label has been laid out.
    m_folder->setText(
        m_folder->fontMetrics().elidedText(name, Qt::ElideLeft, std::max(40, m_folder->width())));
    m_show->setToolTip(QStringLiteral("Open ") + name + QStringLiteral(" in the File Manager"));
    const bool beside = m_model->writeBeside();
    m_writeBeside->setChecked(beside);
    m_change->setEnabled(m_canChange);
    // Show in File Manager follows the same flag as Change, so both are enabled or disabled
    // together.
    m_show->setEnabled(m_canChange);
    m_clear->setEnabled(m_canClear);
    // The beside note row is shown only while writing beside the sources.
    m_besideBox->setVisible(beside);
    m_beside->setToolTip(m_besideText);
    m_beside->setText(
        m_beside->fontMetrics().elidedText(m_besideText, Qt::ElideLeft, std::max(40, m_beside->width())));
}

void Inspector::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width needs the folder name and beside note elided again.
    refreshDestination();
}
