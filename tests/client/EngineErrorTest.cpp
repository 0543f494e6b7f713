/*
 * For each way of building an EngineError, checks that description() and what() give the same text
 * and that plain() gives the one-line form. failed quotes its text and escapes the quotes and the
 * real line break, which becomes the two characters \n. closed is a bare word.
 */
#include "Orvane/engine/EngineError.h"

#include <gtest/gtest.h>

TEST(EngineError, DescriptionAndPlainForm)
{
    struct Case
    {
        EngineError error;
        const char *description;
        const char *plain;
    };
    const Case cases[] = {
        {EngineError::notFound(QStringLiteral("bridge.py or a bundled orvane-bridge")),
         "Could not find bridge.py or a bundled orvane-bridge.",
         R"(notFound("bridge.py or a bundled orvane-bridge"))"},
        {EngineError::failed(QStringLiteral("No such clip.")), "No such clip.", R"(failed("No such clip."))"},
        {EngineError::failed(QStringLiteral("bad \"name\"\nsecond line")),
         "bad \"name\"\nsecond line",
         R"(failed("bad \"name\"\nsecond line"))"},
        {EngineError::closed(), "The engine stopped unexpectedly.", "closed"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.description));
        EXPECT_EQ(QString::fromUtf8(c.error.what()), QString::fromUtf8(c.description));
        EXPECT_EQ(c.error.plain(), QString::fromUtf8(c.plain));
    }
}
