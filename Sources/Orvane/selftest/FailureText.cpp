/*
 * Gives the self-test's two text forms of a caught error: description hands the pointer on
 * unchanged, while plain rethrows it and builds the report form case by case.
 */
#include "FailureText.h"
#include "Report.h"

#include "Orvane/engine/DecodeError.h"
#include "Orvane/engine/ErrorText.h"
#include "Orvane/engine/EngineError.h"
#include "Orvane/engine/PlatformError.h"

QString FailureText::description(const std::exception_ptr &error)
{
    return ErrorText::describe(error);
}

QString FailureText::plain(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineError &e) {
        return e.plain();
    } catch (const DecodeError &e) {
        // A field named size gives decodingError("size"), with quotes and backslashes inside
        // escaped.
        return QStringLiteral("decodingError(%1)").arg(Report::quoted(e.field()));
    } catch (const PlatformError &e) {
        return e.plain();
    } catch (const std::exception &e) {
        return QStringLiteral("error(%1)").arg(Report::quoted(QString::fromUtf8(e.what())));
    } catch (...) { }
    return QStringLiteral("error");
}
