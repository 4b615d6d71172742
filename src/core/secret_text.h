#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Texts that may hold a password, a bearer token or a service key (request addresses, error
// answers, form bodies) pass through here before they reach the log, standard error or the
// status bar: the log file outlives the session and other people read error reports.
namespace secret_text {

// What stands in for a hidden value.
inline constexpr char HIDDEN[] = "***";

// The most characters of an answer body that a message or log line quotes.
inline constexpr qsizetype MAX_QUOTED_BODY_CHARS = 300;

// The text with the values of query and form parameters that hold a credential (client, key,
// token, password, ...), of "Bearer" and "Authorization" headers and of JSON members of those
// names hidden, and every occurrence of one of the secrets (plain or percent-encoded) too.
QString redact(const QString &text, const QStringList &secrets = {});

// An answer body for a message: redacted as above, invalid UTF-8 replaced, and cut to
// MAX_QUOTED_BODY_CHARS with "…" when longer.
QString quoted_body(const QByteArray &body, const QStringList &secrets = {});

}  // namespace secret_text
