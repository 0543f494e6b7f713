/*
 * Checks LineReader, which takes output in reads of any size through feed, passes each complete
 * line to a line handler and reports the end once to an end handler. feedAll collects what one
 * reader hands on. The later tests use handlers that close, feed, delete or end the very reader
 * that called them, as a nested event loop inside a handler would.
 */
#include "Orvane/engine/LineReader.h"

#include <QByteArrayList>

#include <gtest/gtest.h>

namespace {

struct Fed
{
    QByteArrayList lines;
    int ends = 0;
};

Fed feedAll(const QByteArrayList &reads, bool thenEnd)
{
    Fed fed;
    LineReader reader([&fed](const QByteArray &line) { fed.lines << line; }, [&fed] { ++fed.ends; });
    for (const QByteArray &bytes : reads)
        reader.feed(bytes);
    if (thenEnd) {
        // Called twice to check that the end handler still runs only once.
        reader.end();
        reader.end();
    }
    return fed;
}

struct Case
{
    const char *name;
    QByteArrayList reads;
    QByteArrayList lines;
};

} // namespace

TEST(LineReader, CutsLinesAtLineFeedsAcrossReads)
{
    // Only a line feed ends a line, so a carriage return before it stays in the line. Empty lines
    // and lines that are not valid UTF-8 are not handed on. The last case's 1000 reads of 100
    // bytes make one 100000-byte line.
    const Case cases[] = {
        {"one line in two reads", {"{\"id\":", "1}\n"}, {"{\"id\":1}"}},
        {"two lines in one read, first first", {"a\nb\n"}, {"a", "b"}},
        {"a line feed alone in its read", {"abc", "\n", "d\n"}, {"abc", "d"}},
        {"carriage return stays in the line", {"x\r\n"}, {"x\r"}},
        {"empty lines dropped", {"\n\na\n\n"}, {"a"}},
        {"invalid UTF-8 dropped, its neighbours kept", {"a\n\xff\xfe\nb\n"}, {"a", "b"}},
        {"UTF-8 split between reads", {"\xc3", "\xa9\n"}, {"\xc3\xa9"}},
        {"a long line in many pieces",
         QByteArrayList(1000, QByteArray(100, 'x')) << "\n",
         {QByteArray(100000, 'x')}},
    };
    for (const Case &c : cases) {
        const Fed fed = feedAll(c.reads, false);
        EXPECT_EQ(fed.lines, c.lines) << c.name;
        EXPECT_EQ(fed.ends, 0) << c.name;
    }
}

TEST(LineReader, EndDropsTheUnterminatedTailAndIsHandedOnOnce)
{
    // The bytes after the last line feed form no line, so the end hands on only "a".
    const Fed fed = feedAll({"a\n{\"id\":2,\"ok\":tr"}, true);
    EXPECT_EQ(fed.lines, QByteArrayList {"a"});
    EXPECT_EQ(fed.ends, 1);
}

TEST(LineReader, NothingIsHandedOnAfterClose)
{
    Fed fed;
    LineReader *reader = nullptr;
    LineReader owned(
        [&](const QByteArray &line) {
            fed.lines << line;
            // Closing from inside the handler of "a" stops "b", the later feed and the end alike.
            reader->close();
        },
        [&] { ++fed.ends; });
    reader = &owned;
    owned.feed("a\nb\n");
    owned.feed("c\n");
    owned.end();
    EXPECT_EQ(fed.lines, QByteArrayList {"a"});
    EXPECT_EQ(fed.ends, 0);
}

TEST(LineReader, AHandlerThatFeedsAgainKeepsTheLinesWholeAndInOrder)
{
    // A line handler that runs a nested event loop lets more output in before it returns.
    QByteArrayList lines;
    LineReader *reader = nullptr;
    LineReader owned(
        [&](const QByteArray &line) {
            lines << line;
            if (line == "a")
                reader->feed("c\nd");
        },
        [] {});
    reader = &owned;
    owned.feed("a\nb\n");
    owned.feed("\n");
    EXPECT_EQ(lines, (QByteArrayList {"a", "b", "c", "d"}));
}

TEST(LineReader, AReaderDeletedByItsHandlerHandsNothingMoreOn)
{
    // What a nested event loop in a handler does when the reader's owner goes away meanwhile.
    QByteArrayList lines;
    int ends = 0;
    LineReader *reader = nullptr;
    reader = new LineReader(
        [&](const QByteArray &line) {
            lines << line;
            // The reader is deleted in its own handler: "b" is never handed on and no end is
            // reported.
            delete reader;
            reader = nullptr;
        },
        [&] { ++ends; });
    reader->feed("a\nb\n");
    EXPECT_EQ(lines, QByteArrayList {"a"});
    EXPECT_EQ(ends, 0);
}

TEST(LineReader, TheEndDuringAHandlerFirstHandsOnTheLinesAlreadyRead)
{
    // The output ends while a handler runs a nested event loop; the lines read before it still count.
    Fed fed;
    LineReader *reader = nullptr;
    LineReader owned(
        [&](const QByteArray &line) {
            fed.lines << line;
            if (line == "a")
                reader->end();
        },
        [&] { ++fed.ends; });
    reader = &owned;
    owned.feed("a\nb\nc\nd");
    EXPECT_EQ(fed.lines, (QByteArrayList {"a", "b", "c"}));
    EXPECT_EQ(fed.ends, 1);
}
