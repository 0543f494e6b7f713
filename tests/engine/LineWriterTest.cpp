// What leaves the engine is always JSON: numbers that are not finite never reach the wire.
#include "core/LineWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

TEST(LineWriter, NumbersThatAreNotFiniteBecomeZeroAtAnyDepth)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const QJsonObject levels {{"levels", QJsonArray {QJsonArray {-inf, 0.0}, QJsonArray {nan, -12.5}}},
                              {"inner", QJsonObject {{"fps", inf}, {"frames", qint64(1) << 60}}}};
    const QByteArray line = QJsonDocument(LineWriter::sanitized(levels)).toJson(QJsonDocument::Compact);
    EXPECT_EQ(line,
              QByteArray(R"({"inner":{"fps":0,"frames":1152921504606846976},"levels":[[0,0],[0,-12.5]]})"));
}
