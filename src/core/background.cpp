#include "core/background.h"

#include <stdexcept>

namespace background {

void log_failure(const QLoggingCategory &category, const char *what, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qCWarning(category, "%s: %s", what, e.what());
    } catch (...) {
        qCWarning(category, "%s", what);
    }
}

}  // namespace background
