#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

class QTcpSocket;

// A stand-in for the AcoustID look-up service on loopback. Answers are chosen by the duration
// the client sends (generated test files differ in length, not in fingerprint); any other
// duration gets the default answer, an "ok" without results. It records every request and
// runs on the thread that made it; the client calls it from another.
class StandInAcoustId : public QAbstractHttpServer {
public:
    struct Received {
        QString path;
        QByteArray raw_query;  // as sent, still percent-encoded
        QByteArray user_agent;
        int duration = 0;
        QString client;
    };

    struct Answer {
        int status = 200;
        QByteArray body;
    };

    explicit StandInAcoustId(QObject *parent = nullptr);

    // The base address, without a trailing "/".
    QString url() const;

    void set_answer(int duration, const Answer &answer) { _answers.insert(duration, answer); }
    void set_default_answer(const Answer &answer) { _default = answer; }
    const QList<Received> &received() const { return _received; }

    // An "ok" answer with these results.
    static Answer ok(const QJsonArray &results);
    // One result: its id, its score (left out when negative) and the ids of its recordings
    // (no "recordings" key when with_recordings is false).
    static QJsonObject result(const QString &id, double score, const QStringList &recordings = {},
                              bool with_recordings = true);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void _write(QTcpSocket *socket, const Answer &answer);

    quint16 _port = 0;
    QMap<int, Answer> _answers;
    Answer _default;
    QList<Received> _received;
};
