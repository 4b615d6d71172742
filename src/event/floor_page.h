#pragma once

#include "core/settings_store.h"
#include "event/floor_page_server.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class FloorState;

// The dancers' page as it is served: the HTML in the language of the program, with its style
// and script inline, and the Content-Security-Policy that lets exactly those two run and
// nothing from anywhere else.
struct FloorPageDocument {
    QByteArray html;
    QByteArray content_security_policy;

    static FloorPageDocument build();
};

// The page's address as a phone types it: the chosen address, or (for every address) the
// machine's first address on a local network; loopback when it has none.
QString floor_page_address(const QString &interface_address, quint16 port);

// The page for the phones, run by the settings: served while floor_page_enabled is on, on the
// chosen port and address, with the floor's state sent to every listener at each change.
// GUI thread only.
class FloorPage : public QObject {
    Q_OBJECT
public:
    FloorPage(FloorState *state, QObject *parent = nullptr);

    // Starts, moves or stops the server as the settings say; nothing when they say what runs.
    void apply_settings(const SettingsValues &settings);
    void stop();
    bool is_serving() const { return _server.is_listening(); }
    // "http://192.168.1.20:8480/" while it serves, else empty.
    QString address() const { return _address; }
    FloorPageServer &server() { return _server; }

signals:
    // The address changed (empty: the page is off).
    void address_changed(const QString &address);
    // The server could not start (the port is taken, the address is gone).
    void failed(const QString &message);

private:
    FloorState *_state;
    FloorPageServer _server;
    QString _address;
    bool _enabled = false;
    int _port = 0;
    QString _interface;
};
