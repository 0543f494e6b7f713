/*
 * Turns a captured exception into text by rethrowing it. The engine, decoding and platform errors
 * are caught first, then any std::exception's what() as UTF-8, and anything else becomes a fixed
 * message.
 */
#include "ErrorText.h"

#include "Orvane/engine/DecodeError.h"
#include "Orvane/engine/EngineError.h"
#include "Orvane/engine/PlatformError.h"

QString ErrorText::describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EngineError &error) {
        return error.description();
    } catch (const DecodeError &error) {
        return error.description();
    } catch (const PlatformError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}
