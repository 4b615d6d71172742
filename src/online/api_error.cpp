#include "online/api_error.h"

ApiError::ApiError(Kind kind, const QString &description, int status, const QString &detail,
                   const QByteArray &body)
    : std::runtime_error((detail.isEmpty() ? description : detail).toStdString()), _kind(kind),
      _status(status), _detail(detail), _description(description), _body(body)
{
}
