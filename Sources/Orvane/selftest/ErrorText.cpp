/*
 * Turns a caught exception pointer into text by rethrowing it and letting the first matching catch
 * clause pick the form: description gives the reader's wording, plain a fixed report form.
 */
#include "ErrorText.h"
#include "Report.h"

#include "Orvane/engine/DecodeError.h"
#include "Orvane/engine/EngineError.h"
#include "Orvane/engine/PlatformError.h"

QString ErrorText::description(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineError &e) {
        return e.description();
    } catch (const DecodeError &e) {
        return e.description();
    } catch (const PlatformError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) { }
    // Reached only when the rethrown value is none of the listed types, for example a thrown int.
    return QStringLiteral("unknown error");
}

QString ErrorText::plain(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineError &e) {
        return e.plain();
    } catch (const DecodeError &e) {
        // A field named size gives decodingError("size"), with any quotes or backslashes in it
        // escaped by Report::quoted.
        return QStringLiteral("decodingError(%1)").arg(Report::quoted(e.field()));
    } catch (const PlatformError &e) {
        return e.plain();
    } catch (const std::exception &e) {
        return QStringLiteral("error(%1)").arg(Report::quoted(QString::fromUtf8(e.what())));
    } catch (...) { }
    return QStringLiteral("error");
}
