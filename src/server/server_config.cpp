/*
 * Fills the server's settings from defaults, an INI file, environment variables and command-line
 * flags, each overriding the one before. The last three all pass through apply(), which looks the
 * key up in the one table of setters(), so a row added there works for all of them. load() stops
 * at the first unusable value with a message naming its source, and settings applied before that
 * stay changed. registration_open() and loopback() work on the loaded values, so load() comes
 * first.
 */
#include "server/server_config.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>

#include <functional>

namespace {

// The host must be a literal IP address, since QHostAddress does not resolve names. The last colon
// separates the port because IPv6 hosts contain colons themselves; their brackets are removed. The
// outputs are written only on success.
bool split_listen(const QString &text, QString *host, quint16 *port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Refuses text without a colon and text with nothing before it.
    if (colon <= 0)
        return false;
    QString h = text.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    bool ok = false;
    // The range is checked before the cast to 16 bits, where 65536 would become 0.
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535 || QHostAddress(h).isNull())
        return false;
    *host = h;
    *port = quint16(p);
    return true;
}

// Some setters write the field before they judge the value, so after a false the field may hold
// the refused text.
struct Setter {
    const char *key;
    std::function<bool(ServerConfig &, const QString &)> set;
};

// The whole text must be a number: "12x" and empty text fail, and target then keeps its value.
bool set_int(int &target, const QString &text, int minimum)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < minimum)
        return false;
    target = value;
    return true;
}

// Built on the first call and then shared. Keys are lower case with underscores, because load()
// derives the variable and flag names from them.
const QList<Setter> &setters()
{
    static const QList<Setter> list{
        {"data",
         [](ServerConfig &c, const QString &v) {
             c.data_dir = v;
             return !v.isEmpty();
         }},
        {"listen",
         [](ServerConfig &c, const QString &v) {
             return split_listen(v, &c.listen_host, &c.listen_port);
         }},
        {"registration",
         [](ServerConfig &c, const QString &v) {
             c.registration = v;
             // An empty value is refused, so the unset state that registration_open() tests for
             // does not come from here.
             return v == QLatin1String("open") || v == QLatin1String("closed");
         }},
        {"public_url",
         [](ServerConfig &c, const QString &v) {
             c.public_url = v;
             return true;
         }},
        {"trusted_proxies",
         [](ServerConfig &c, const QString &v) {
             c.trusted_proxies = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
             for (QString &proxy : c.trusted_proxies)
                 proxy = proxy.trimmed();
             return true;
         }},
        {"workers", [](ServerConfig &c, const QString &v) { return set_int(c.workers, v, 0); }},
        {"connections",
         [](ServerConfig &c, const QString &v) { return set_int(c.connections, v, 1); }},
        {"per_address_connections",
         [](ServerConfig &c, const QString &v) {
             // 0 is accepted here and for workers; the other numbers must be at least 1.
             return set_int(c.per_address_connections, v, 0);
         }},
        {"login_per_minute",
         [](ServerConfig &c, const QString &v) { return set_int(c.login_per_minute, v, 1); }},
        {"signup_per_hour",
         [](ServerConfig &c, const QString &v) { return set_int(c.signup_per_hour, v, 1); }},
        {"account_lock_failures",
         [](ServerConfig &c, const QString &v) { return set_int(c.account_lock_failures, v, 1); }},
        {"live_viewers",
         [](ServerConfig &c, const QString &v) { return set_int(c.live_viewers, v, 1); }},
        {"live_viewers_per_list",
         [](ServerConfig &c, const QString &v) { return set_int(c.live_viewers_per_list, v, 1); }},
        {"live_viewers_per_address",
         [](ServerConfig &c, const QString &v) {
             return set_int(c.live_viewers_per_address, v, 1);
         }},
        {"token_idle_days",
         [](ServerConfig &c, const QString &v) { return set_int(c.token_idle_days, v, 1); }},
        {"token_max_days",
         [](ServerConfig &c, const QString &v) { return set_int(c.token_max_days, v, 1); }},
    };
    return list;
}

// The parameter where names the source in the message. Only keys from the file can end as unknown,
// since load() passes just table keys from the environment and the flags.
bool apply(ServerConfig &config, const QString &key, const QString &value, const QString &where,
           QString *error)
{
    for (const Setter &setter : setters()) {
        if (key == QLatin1String(setter.key)) {
            if (!setter.set(config, value.trimmed())) {
                *error = QStringLiteral("%1: unusable value for %2: %3").arg(where, key, value);
                return false;
            }
            return true;
        }
    }
    *error = QStringLiteral("%1: unknown setting %2").arg(where, key);
    return false;
}

}  // namespace

QString ServerConfig::default_data_dir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/quavera-server");
}

bool ServerConfig::loopback() const
{
    return QHostAddress(listen_host).isLoopback();
}

bool ServerConfig::registration_open() const
{
    // Unset: open only to this machine's own users. Behind a proxy the service listens on
    // loopback, but its clients are elsewhere.
    if (registration.isEmpty())
        return loopback() && trusted_proxies.isEmpty() && public_url.isEmpty();
    return registration == QLatin1String("open");
}

// Takes the flags it knows out of args and leaves the rest for other commands.
bool ServerConfig::load(QStringList &args, QString *error)
{
    data_dir = default_data_dir();
    // The file named on the command line or in the environment, else the system's.
    const qsizetype config_flag = args.indexOf(QStringLiteral("--config"));
    bool file_named = false;
    // The command line wins over the environment. The pair is removed here because "config" is not
    // in the table.
    if (config_flag >= 0 && config_flag + 1 < args.size()) {
        config_file = args.at(config_flag + 1);
        args.remove(config_flag, 2);
        file_named = true;
    } else if (qEnvironmentVariableIsSet("QUAVERA_SERVER_CONFIG")) {
        config_file = qEnvironmentVariable("QUAVERA_SERVER_CONFIG");
        file_named = true;
    }
    // A missing file is an error only if it was named; the default one may be absent.
    if (QFileInfo::exists(config_file)) {
        QSettings file(config_file, QSettings::IniFormat);
        if (file.status() != QSettings::NoError) {
            *error = QStringLiteral("%1: unreadable").arg(config_file);
            return false;
        }
        const QStringList keys = file.allKeys();
        for (const QString &key : keys) {
            // Keys may stand in a [server] section or at the top.
            const QString name = key.startsWith(QLatin1String("server/")) ? key.mid(7) : key;
            if (!apply(*this, name, file.value(key).toString(), config_file, error))
                return false;
        }
    } else if (file_named) {
        *error = QStringLiteral("%1: no such file").arg(config_file);
        return false;
    }
    for (const Setter &setter : setters()) {
        // The key public_url is read from QUAVERA_SERVER_PUBLIC_URL. A variable that is set but
        // empty is applied as well, and fails where empty text is unusable.
        const QByteArray variable = "QUAVERA_SERVER_" + QByteArray(setter.key).toUpper();
        if (qEnvironmentVariableIsSet(variable.constData()) &&
            !apply(*this, QLatin1String(setter.key), qEnvironmentVariable(variable.constData()),
                   QString::fromLatin1(variable), error))
            return false;
    }
    // i moves only past arguments that stay; after a removal the next one already stands at i.
    for (qsizetype i = 0; i < args.size();) {
        const QString arg = args.at(i);
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            ++i;
            continue;
        }
        QString key = arg.mid(2);
        QString value;
        qsizetype used = 1;
        // Accepts "--workers=4", one argument, and "--workers 4", two. Only the first "=" splits,
        // so a value may contain more of them.
        if (const qsizetype eq = key.indexOf(QLatin1Char('=')); eq >= 0) {
            value = key.mid(eq + 1);
            key = key.left(eq);
        } else if (i + 1 < args.size()) {
            value = args.at(i + 1);
            used = 2;
        }
        // Done after the split, so dashes in a value survive.
        key.replace(QLatin1Char('-'), QLatin1Char('_'));
        bool known = false;
        for (const Setter &setter : setters())
            known = known || key == QLatin1String(setter.key);
        if (!known) {
            ++i;
            continue;  // another command's flag (the admin commands read theirs)
        }
        if (!apply(*this, key, value, QStringLiteral("--%1").arg(key), error))
            return false;
        args.remove(i, used);
    }
    return true;
}
