// Build-time tool: turns the user manual's Markdown into the PDF that the Help menu opens.
// Usage: orvane-manual-pdf <manual.md> <manual.pdf>

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextStream>
#include <QTextTable>

namespace {

// Markdown tables come in without rules or padding; give them thin rules and room to breathe.
void styleTables(QTextDocument &document)
{
    // Only the root frame's direct children are visited, so a table nested inside another frame or
    // table keeps the importer's format.
    const QList<QTextFrame *> frames = document.rootFrame()->childFrames();
    for (QTextFrame *frame : frames) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        QTextTableFormat format = table->format();
        format.setBorder(1);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(QColor(150, 150, 150));
        format.setBorderCollapse(true);
        format.setCellPadding(4);
        format.setCellSpacing(0);
        // A 100 percent width stretches each table across the text width left between the 18 mm
        // page margins set in main.
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        table->setFormat(format);
    }
}

// Headings at sizes that suit a short printed manual, with room above them.
void styleHeadings(QTextDocument &document)
{
    // Indexed by heading level, with index 0 as unused filler; for example a level-2 heading gets
    // 14 pt, and levels 5 and 6 match the 10.5 pt body.
    static const qreal sizes[] = {0, 20, 14, 12, 11, 10.5, 10.5};
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        // Level 0 marks an ordinary paragraph; skipping it and anything above 6 also keeps the
        // sizes index in range.
        if (level < 1 || level > 6)
            continue;
        QTextCursor cursor(block);
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.setTopMargin(level == 1 ? 0 : 14);
        blockFormat.setBottomMargin(6);
        cursor.setBlockFormat(blockFormat);
        // The importer sizes headings by a relative adjustment, which a point size does not override.
        QList<QTextFragment> fragments;
        // Fragments are gathered first, so the walk over the block is done before the loop below
        // rewrites formats inside it.
        for (auto it = block.begin(); !it.atEnd(); ++it)
            fragments.append(it.fragment());
        for (const QTextFragment &fragment : fragments) {
            QTextCharFormat charFormat = fragment.charFormat();
            charFormat.clearProperty(QTextFormat::FontSizeAdjustment);
            charFormat.setFontPointSize(sizes[level]);
            // The cursor covers exactly one fragment, so each keeps its own bold, italic or link
            // properties and only its size changes.
            QTextCursor span(&document);
            span.setPosition(fragment.position());
            span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            span.setCharFormat(charFormat);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    // Usage errors exit with 2, while unreadable input or an unwritten output exits with 1.
    if (argc != 3) {
        err << "usage: orvane-manual-pdf <manual.md> <manual.pdf>\n";
        return 2;
    }

    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        err << "cannot read " << source.fileName() << ": " << source.errorString() << "\n";
        return 1;
    }
    QTextDocument document;
    QFont body(QStringLiteral("Sans Serif"));
    body.setPointSizeF(10.5);
    document.setDefaultFont(body);
    // The file is read as UTF-8 whatever the locale; the styling passes must follow this call,
    // since setMarkdown replaces the whole document.
    document.setMarkdown(QString::fromUtf8(source.readAll()), QTextDocument::MarkdownDialectGitHub);
    styleHeadings(document);
    styleTables(document);

    const QString target = QString::fromLocal8Bit(argv[2]);
    {
        // The writer lives in its own scope so that it is destroyed, and the PDF finished, before
        // the file's size is checked below.
        QPdfWriter writer(target);
        writer.setTitle(QStringLiteral("Orvane User Manual"));
        writer.setCreator(QStringLiteral("Orvane"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                         QPageLayout::Portrait,
                                         QMarginsF(18, 18, 18, 18),
                                         QPageLayout::Millimeter));
        document.print(&writer);
    }
    // An output that is empty or missing, and so reports size 0, is taken as a failed write.
    if (QFile(target).size() == 0) {
        err << "cannot write " << target << "\n";
        return 1;
    }
    return 0;
}
