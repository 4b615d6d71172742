/*
 * Turns a captured exception into text and logs it as a warning.
 */
#include "core/background.h"

#include <stdexcept>

namespace background {

QString error_text(std::exception_ptr error)
{
    try {
        // The pointer must not be null, since rethrowing null is undefined.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("ukendt fejl");
    }
}

void log_failure(const QLoggingCategory &category, const char *what, std::exception_ptr error)
{
    // Passed as an argument, so percent signs in the message stay literal.
    qCWarning(category, "%s: %s", what, qUtf8Printable(error_text(error)));
}

}  // namespace background
