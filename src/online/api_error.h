#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <stdexcept>

// The one failure of a call to the online service. Callers show `what()` (the answer's own
// `detail` when the server gave one) or `description()` (the client's description: status
// code and reason, or what went wrong on the way), and may pick their own wording by kind.
class ApiError : public std::runtime_error {
public:
    enum Kind {
        Connection,  // no answer: refused, unreachable, reset
        Timeout,     // the operation's time-out passed before the answer was complete
        Status,      // the server answered with a status outside 2xx
        BadAnswer,   // a success answer that is not the JSON the operation reads
        Redirect,    // the server sent the request to another origin; not followed
    };

    ApiError(Kind kind, const QString &description, int status = 0, const QString &detail = {},
             const QByteArray &body = {});

    Kind kind() const { return _kind; }
    // The HTTP status of a Status failure, 0 otherwise.
    int status() const { return _status; }
    // The `detail` text of an error answer; empty when it had none or was not JSON.
    const QString &detail() const { return _detail; }
    const QString &description() const { return _description; }
    // The raw body of an error answer, for callers that report it as it came.
    const QByteArray &body() const { return _body; }
    // The detail when there is one, else the description.
    QString message() const { return _detail.isEmpty() ? _description : _detail; }

private:
    Kind _kind;
    int _status;
    QString _detail;
    QString _description;
    QByteArray _body;
};

// The ApiError a caught failure is; any other exception on the way (an answer of an
// unexpected shape) as a BadAnswer with its message, so every failure reads the same.
ApiError api_error_of(const std::exception_ptr &error);
