/*
 * Builds the exception that failed server calls throw, and converts any other caught exception
 * into it.
 */
#include "online/api_error.h"

ApiError::ApiError(Kind kind, const QString &description, int status, const QString &detail,
                   const QByteArray &body)
    : std::runtime_error((detail.isEmpty() ? description : detail).toStdString()), _kind(kind),
      _status(status), _detail(detail), _description(description), _body(body)
{
}

ApiError api_error_of(const std::exception_ptr &error)
{
    // ApiError is itself a std::exception, so its handler must come first to keep kind, status and
    // body.
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &api) {
        return api;
    } catch (const std::exception &other) {
        return ApiError(ApiError::BadAnswer, QString::fromUtf8(other.what()));
    } catch (...) {
        return ApiError(ApiError::BadAnswer, QStringLiteral("ukendt fejl"));
    }
}
