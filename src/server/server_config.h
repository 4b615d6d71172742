#pragma once

#include <QString>
#include <QStringList>

// The service's settings, from the built-in defaults, then the configuration file, then the
// QUAVERA_SERVER_* environment, then the command line, each overriding the one before. The
// service never writes its configuration.
struct ServerConfig {
    QString data_dir;
    QString listen_host = QStringLiteral("127.0.0.1");
    quint16 listen_port = 8000;
    // "open", "closed", or empty: open only when listening on a loopback address.
    QString registration;
    // The address the live pages are announced under (behind a proxy: its https address);
    // empty: taken from the request's Host.
    QString public_url;
    // Addresses of reverse proxies whose X-Forwarded-For names the client.
    QStringList trusted_proxies;
    int workers = 0;  // 0: one per core, at least 2
    int connections = 1000;
    int per_address_connections = 16;
    int login_per_minute = 10;  // attempts per address
    int signup_per_hour = 5;    // per address
    int account_lock_failures = 10;
    int live_viewers = 2000;  // event-stream listeners in all
    int live_viewers_per_list = 200;
    int live_viewers_per_address = 8;
    int token_idle_days = 30;
    int token_max_days = 180;
    QString config_file = QStringLiteral("/etc/quavera-server/quavera-server.conf");

    bool registration_open() const;
    bool loopback() const;

    // Reads file, environment and arguments (which it removes from args); false with a
    // message when something is unreadable.
    bool load(QStringList &args, QString *error);
    static QString default_data_dir();
};
