/*
 * Builds the HTML page that phones show of the floor's state, works out the address to tell
 * people, and runs the HTTP server by the settings. FloorPage::apply_settings builds the document,
 * gives it and the current state to the server, starts it and then announces the address. From
 * then on a change in FloorState is published as JSON while the server listens; the script in the
 * page receives it over an event stream and redraws from it.
 */
#include "event/floor_page.h"

#include "event/floor_state.h"
#include "translations/translations.h"

#include <QCryptographicHash>
#include <QNetworkInterface>

using translations::_;

namespace {

// Kept apart from the markup so that their hashes in the policy are of exactly these bytes.
const QByteArray PAGE_STYLE = QByteArrayLiteral(R"CSS(
:root{color-scheme:dark;--bg:#16181d;--fg:#eceef4;--dim:#9aa0b0;--accent:#e8a020;--next:#3b8fd4;--done:#5a6070}
*{box-sizing:border-box}
body{margin:0;padding:1rem;background:var(--bg);color:var(--fg);font:16px/1.35 system-ui,sans-serif}
#phase{color:var(--accent);font-weight:700;letter-spacing:.08em;min-height:1.3em}
#now{font-size:2.4rem;font-weight:800;line-height:1.1;overflow-wrap:anywhere;margin:.2rem 0}
#line,#song{color:var(--dim)}
#song{font-size:.95rem}
.badge{display:inline-block;background:var(--accent);color:#111;font-weight:700;border-radius:.3rem;padding:0 .4rem;margin:.3rem 0}
#count{color:var(--accent);font-size:1.3rem;font-weight:700;min-height:1.4em;margin-top:.4rem}
#nextbox{border-left:.3rem solid var(--next);padding:.3rem .6rem;margin:.8rem 0}
#nextcount{color:var(--accent);font-weight:700}
#next{font-size:1.3rem;font-weight:700;overflow-wrap:anywhere}
#message{background:var(--accent);color:#111;font-weight:700;font-size:1.2rem;padding:.5rem .7rem;border-radius:.4rem;margin:.6rem 0}
h2{font-size:1rem;color:var(--dim);margin:1.2rem 0 .4rem}
ol{list-style:none;margin:0;padding:0}
li{padding:.35rem .5rem;border-bottom:1px solid #2a2d36;overflow-wrap:anywhere}
li small{display:block;color:var(--dim)}
li.done{color:var(--done);text-decoration:line-through}
li.skipped{color:var(--done);font-style:italic}
li.now{background:#2a2d36;border-left:.3rem solid var(--accent);font-weight:700}
li.next{border-left:.3rem solid var(--next)}
#offline{position:fixed;bottom:0;left:0;right:0;background:#a42214;color:#fff;padding:.4rem;text-align:center}
[hidden]{display:none!important}
)CSS");

const QByteArray PAGE_SCRIPT = QByteArrayLiteral(R"JS(
(function(){
var t=document.body.dataset,st=null,at=0;
function $(i){return document.getElementById(i);}
function put(i,s){$(i).textContent=s||'';}
function fmt(s){s=Math.max(0,Math.ceil(s));var m=Math.floor(s/60),r=s%60;return m+':'+(r<10?'0':'')+r;}
function join(a,sep){return a.filter(function(x){return x;}).join(sep);}
function mark(d){return d.tempo&&d.tempo!==100?t.tempo.replace('{percent}',d.tempo):'';}
function tick(){
 var c=st&&st.countdown;
 var s=c?fmt(c.seconds-(c.running?(Date.now()-at)/1000:0)):'';
 put('count',c&&c.to==='now'?t.startsIn.replace('{time}',s):'');
 put('nextcount',c&&c.to==='next'?t.nextIn.replace('{time}',s):'');
}
function render(){
 var n=st.now,x=st.next;
 put('phase',st.phase==='paused'?t.paused:st.phase==='finished'?t.finished:'');
 put('now',n?n.dance:st.starting_soon?t.soon:(st.phase==='finished'?'':t.waiting));
 put('line',n?join([n.level,n.choreographer,mark(n)],' \u00b7 '):'');
 put('song',n?join([n.title,n.artist],' \u2014 '):'');
 $('workshop').hidden=!(n&&n.workshop);
 $('nextbox').hidden=!x;
 put('next',x?join([x.dance,x.level,mark(x)],' \u00b7 '):'');
 $('message').hidden=!st.message;
 put('message',st.message);
 var ol=$('list');
 while(ol.firstChild)ol.removeChild(ol.firstChild);
 st.list.forEach(function(r){
  var li=document.createElement('li'),s=document.createElement('small');
  li.className=r.state||'';
  li.appendChild(document.createTextNode(join([r.dance,r.level,mark(r),r.state==='skipped'?t.skipped:''],' \u00b7 ')));
  s.textContent=join([r.title,r.artist],' \u2014 ');
  li.appendChild(s);
  ol.appendChild(li);
 });
 $('listbox').hidden=!st.list.length;
 tick();
}
var es=new EventSource('/events');
es.onmessage=function(e){
 st=JSON.parse(e.data);at=Date.now();render();$('offline').hidden=true;
 var b=document.body.dataset;b.updates=String(Number(b.updates||0)+1);b.shownAt=String(at);
};
es.onerror=function(){$('offline').hidden=false;};
setInterval(tick,500);
})();
)JS");

// The single quotes are part of the policy's syntax. The browser hashes the exact text between the
// tags, so the same constant, with its leading line break, must go into the page untouched.
QByteArray sha256_source(const QByteArray &text)
{
    return QByteArrayLiteral("'sha256-") +
           QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() +
           QByteArrayLiteral("'");
}

// Escapes &, <, > and the double quote, so the result fits between tags and in an attribute
// written with double quotes; a single quote passes through unchanged.
QByteArray attr(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

}  // namespace

FloorPageDocument FloorPageDocument::build()
{
    const QString language = translations::current_lang();
    QByteArray html;
    // The wording is fixed at each build. The script finds it in the body's dataset, where
    // data-starts-in becomes t.startsIn, so renaming an attribute means changing the script too.
    // Style and script go in with nothing between them and their tags, since one added space would
    // change the hash and the browser would refuse them.
    html += QByteArrayLiteral("<!DOCTYPE html>\n<html lang=\"") + attr(language) +
            QByteArrayLiteral("\">\n<head>\n<meta charset=\"utf-8\">\n"
                              "<meta name=\"viewport\" content=\"width=device-width, "
                              "initial-scale=1\">\n<title>") +
            attr(_("floor.page_title")) + QByteArrayLiteral("</title>\n<style>") + PAGE_STYLE +
            QByteArrayLiteral("</style>\n</head>\n<body data-paused=\"") + attr(_("floor.paused")) +
            QByteArrayLiteral("\" data-finished=\"") + attr(_("floor.finished")) +
            QByteArrayLiteral("\" data-waiting=\"") + attr(_("floor.waiting")) +
            QByteArrayLiteral("\" data-starts-in=\"") + attr(_("floor.starts_in")) +
            QByteArrayLiteral("\" data-next-in=\"") + attr(_("floor.next_in")) +
            QByteArrayLiteral("\" data-soon=\"") + attr(_("floor.starting_soon")) +
            QByteArrayLiteral("\" data-skipped=\"") + attr(_("floor.skipped")) +
            QByteArrayLiteral("\" data-tempo=\"") + attr(_("tempo.mark")) +
            QByteArrayLiteral("\">\n<div id=\"phase\"></div>\n<div id=\"now\">") +
            attr(_("floor.waiting")) +
            QByteArrayLiteral("</div>\n<div id=\"line\"></div>\n"
                              "<div id=\"song\"></div>\n<div class=\"badge\" id=\"workshop\" "
                              "hidden>") +
            attr(_("floor.workshop")) +
            QByteArrayLiteral("</div>\n<div id=\"count\"></div>\n<div id=\"message\" hidden>"
                              "</div>\n<div id=\"nextbox\" hidden><div>") +
            attr(_("floor.next_label")) +
            QByteArrayLiteral(" <span id=\"nextcount\"></span></div><div id=\"next\"></div>"
                              "</div>\n<div id=\"listbox\" hidden><h2>") +
            attr(_("floor.list")) +
            QByteArrayLiteral("</h2><ol id=\"list\"></ol></div>\n<div id=\"offline\" hidden>") +
            attr(_("floor.offline")) + QByteArrayLiteral("</div>\n<script>") + PAGE_SCRIPT +
            QByteArrayLiteral("</script>\n</body>\n</html>\n");

    FloorPageDocument page;
    page.html = html;
    // Starts from nothing allowed and opens what the page uses: the two hashed blocks, and
    // connect-src 'self' for the EventSource on /events. A second inline script would be refused
    // until its hash is added here.
    page.content_security_policy =
        QByteArrayLiteral("default-src 'none'; script-src ") + sha256_source(PAGE_SCRIPT) +
        QByteArrayLiteral("; style-src ") + sha256_source(PAGE_STYLE) +
        QByteArrayLiteral("; connect-src 'self'; img-src 'none'; base-uri 'none'; "
                          "form-action 'none'; frame-ancestors 'none'");
    return page;
}

QString floor_page_address(const QString &interface_address, quint16 port)
{
    QString host = interface_address;
    if (host.isEmpty()) {
        // Every address is served; the phones are told one on the hall's network: a wired or
        // wireless card's before a tunnel's or another virtual link's.
        int best_rank = 0;
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
            const auto flags = iface.flags();
            if (!flags.testFlag(QNetworkInterface::IsUp) ||
                !flags.testFlag(QNetworkInterface::IsRunning) ||
                flags.testFlag(QNetworkInterface::IsLoopBack))
                continue;
            const QNetworkInterface::InterfaceType type = iface.type();
            const int rank = type == QNetworkInterface::Ethernet || type == QNetworkInterface::Wifi
                                 ? 3
                             : flags.testFlag(QNetworkInterface::IsPointToPoint) ||
                                     type == QNetworkInterface::Virtual
                                 ? 1
                                 : 2;
            // Only a better rank replaces the choice, so among equals the first found stays. With
            // a tunnel (1), a wired card (3) and a wireless card (3) in that order, the wired
            // card's address wins.
            if (rank <= best_rank)
                continue;
            for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
                // The rank is taken only together with an IPv4 address, so a card without one
                // leaves the place open to a lower-ranked interface that has one.
                if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                    host = entry.ip().toString();
                    best_rank = rank;
                    break;
                }
            }
        }
        if (host.isEmpty())
            host = QStringLiteral("127.0.0.1");
    }
    const QHostAddress address(host);
    // An IPv6 address has colons of its own, so it needs brackets before the port: ::1 becomes
    // [::1].
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2/").arg(host).arg(port);
}

FloorPage::FloorPage(FloorState *state, QObject *parent) : QObject(parent), _state(state)
{
    // A change while the server is down is not passed on; apply_settings publishes the state
    // afresh before it starts. The state is not owned here and is read unchecked, so it must still
    // exist whenever either of them runs.
    connect(_state, &FloorState::changed, this, [this] {
        if (_server.is_listening())
            _server.publish(_state->to_json());
    });
}

void FloorPage::apply_settings(const SettingsValues &settings)
{
    const bool same = settings.floor_page_enabled == _enabled &&
                      settings.floor_page_port == _port &&
                      settings.floor_page_interface == _interface;
    // Matching settings are still acted on when the page is wanted but not running, so applying
    // them again after a failed start, say once the port is free, makes a new attempt.
    if (same && (!_enabled || _server.is_listening()))
        return;
    _enabled = settings.floor_page_enabled;
    _port = settings.floor_page_port;
    _interface = settings.floor_page_interface;
    if (!_enabled) {
        stop();
        return;
    }
    const FloorPageDocument page = FloorPageDocument::build();
    // Page and state are in place before the port opens, so the first request finds both. The
    // policy travels with the page because its hashes are of that page's own script and style.
    _server.set_page(page.html, page.content_security_policy);
    _server.publish(_state->to_json());
    // An empty setting means any address of the machine. A text that is no address gives a null
    // QHostAddress, and the failure message then quotes the setting itself.
    const QHostAddress host =
        _interface.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(_interface);
    if (host.isNull() || !_server.start(host, static_cast<quint16>(_port))) {
        const QString error = host.isNull() ? _interface : _server.error_string();
        if (!_address.isEmpty()) {
            _address.clear();
            emit address_changed(_address);
        }
        emit failed(_("floor.page_failed",
                      {{QStringLiteral("port"), _port}, {QStringLiteral("error"), error}}));
        return;
    }
    // The port is asked of the server rather than taken from the setting, as listening on port 0
    // lets the system choose one.
    _address = floor_page_address(_interface, _server.port());
    emit address_changed(_address);
}

// Leaves the remembered settings alone, so apply_settings with the same enabled settings starts
// the page again. A second call announces nothing, as the address is already empty.
void FloorPage::stop()
{
    _server.stop();
    if (!_address.isEmpty()) {
        _address.clear();
        emit address_changed(_address);
    }
}
