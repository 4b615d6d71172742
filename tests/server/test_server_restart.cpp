// The service killed outright (kill -9) in the middle of pushes, again and again: its data
// folder stays consistent, it starts again on it, and the push repeated completes with the
// same ids as before.
#include "support/real_service.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtTest>

using fixtures::RawAnswer;
using fixtures::RealService;

namespace {

QByteArray push_request(quint16 port, const QString &token, int round)
{
    QJsonArray songs;
    for (int i = 0; i < 4000; ++i) {
        songs.append(QJsonObject{{"local_id", QStringLiteral("s%1").arg(i)},
                                 {"title", QStringLiteral("Title %1 %2").arg(i).arg(round % 3)},
                                 {"artist", QStringLiteral("Artist %1").arg(i % 50)},
                                 {"bpm", 100 + round}});
    }
    QJsonArray entries;
    for (int i = 0; i < 200; ++i)
        entries.append(QJsonObject{{"song_local_id", QStringLiteral("s%1").arg(i)},
                                   {"song_title", QStringLiteral("Title %1").arg(i)},
                                   {"position", i + 1}});
    const QJsonObject body{
        {"songs", songs},
        {"playlists",
         QJsonArray{QJsonObject{{"local_id", "list"}, {"name", "Fredag"}, {"songs", entries}}}}};
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return "POST /sync/push HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nConnection: close\r\nAuthorization: Bearer " + token.toUtf8() +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

int admin_check(const QString &data)
{
    QProcess check;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUAVERA_SERVER_CONFIG", "/dev/null");
    check.setProcessEnvironment(environment);
    check.start(fixtures::server_program(), {"admin", "check", "--data", data});
    check.waitForFinished(60000);
    if (check.exitCode() != 0)
        qWarning("%s", check.readAllStandardOutput().constData());
    return check.exitCode();
}

}  // namespace

class TestServerRestart : public QObject {
    Q_OBJECT

private slots:
    void killed_during_pushes()
    {
        QTemporaryDir dir;
        const QString data = dir.path() + "/data";
        QString token;
        QJsonObject first_map;
        {
            RealService service(fixtures::server_program(), {}, data);
            QVERIFY(service.started());
            token = service.add_account("anna", "password-anna", "anna@example.org");
            QVERIFY(!token.isEmpty());
            const RawAnswer first =
                fixtures::raw_exchange(service.port(), push_request(service.port(), token, 0));
            QCOMPARE(first.status, 200);
            first_map = first.object().value("song_id_map").toObject();
        }
        QRandomGenerator random(20261218);
        for (int round = 1; round <= 20; ++round) {
            RealService service(fixtures::server_program(), {}, data);
            QVERIFY2(service.started(), qPrintable(service.error()));
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), service.port());
            QVERIFY(socket.waitForConnected(5000));
            socket.write(push_request(service.port(), token, round));
            socket.flush();
            // Somewhere between reading the body and committing it.
            QTest::qWait(int(random.bounded(50, 600)));
            service.stop(true);
            QCOMPARE(admin_check(data), 0);
        }
        RealService service(fixtures::server_program(), {}, data);
        QVERIFY(service.started());
        const RawAnswer again =
            fixtures::raw_exchange(service.port(), push_request(service.port(), token, 0));
        QCOMPARE(again.status, 200);
        QCOMPARE(again.object().value("song_id_map").toObject(), first_map);
        const QJsonArray lists =
            service.call("GET", "/sync/pull", token).object().value("my_playlists").toArray();
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.first()["songs"].toArray().size(), 200);
    }
};

QTEST_GUILESS_MAIN(TestServerRestart)
#include "test_server_restart.moc"
