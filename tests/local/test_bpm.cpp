#include "support/audio_fixtures.h"
#include "local/bpm.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A click track (short decaying 1 kHz bursts) or a simple drum pattern (kick on every beat,
// a noise hi-hat between), made by ffmpeg at the given tempo.
bool make_rhythm(const QString &path, double bpm, bool drums, double seconds = 40)
{
    const QString period = QString::number(60.0 / bpm, 'g', 10);
    const QString half = QString::number(30.0 / bpm, 'g', 10);
    QString expr;
    if (drums) {
        expr = QStringLiteral("0.9*sin(2*PI*(60+80*exp(-mod(t,%1)*30))*mod(t,%1))*exp(-mod(t,%1)*12)"
                              "+0.25*(random(0)*2-1)*exp(-mod(t+%2,%1)*60)")
                   .arg(period, half);
    } else {
        expr = QStringLiteral("if(lt(mod(t,%1),0.02),sin(2*PI*1000*t)*exp(-mod(t,%1)*200),0)").arg(period);
    }
    expr.replace(QLatin1Char(','), QStringLiteral("\\,"));
    return fixtures::run_tool(QStringLiteral("ffmpeg"),
                              {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                               QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("aevalsrc='%1':s=44100:d=%2").arg(expr).arg(seconds), path}) == 0;
}

}  // namespace

class TestBpm : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

private slots:
    void tempo_within_half_a_beat_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<bool>("drums");
        QTest::addColumn<QString>("ext");
        QTest::newRow("clicks 80 wav") << 80.0 << false << "wav";
        QTest::newRow("clicks 100 mp3") << 100.0 << false << "mp3";
        QTest::newRow("clicks 128 flac") << 128.0 << false << "flac";
        QTest::newRow("clicks 150 m4a") << 150.0 << false << "m4a";
        QTest::newRow("clicks 180 wav") << 180.0 << false << "wav";
        QTest::newRow("drums 96 mp3") << 96.0 << true << "mp3";
        QTest::newRow("drums 120 flac") << 120.0 << true << "flac";
        QTest::newRow("drums 140 m4a") << 140.0 << true << "m4a";
        QTest::newRow("drums 174 ogg") << 174.0 << true << "ogg";
    }
    void tempo_within_half_a_beat()
    {
        QFETCH(double, bpm);
        QFETCH(bool, drums);
        QFETCH(QString, ext);
        const QString path = _dir.filePath(QStringLiteral("%1-%2.%3").arg(bpm).arg(drums).arg(ext));
        QVERIFY(make_rhythm(path, bpm, drums));
        const auto found = analyze_bpm(path);
        QVERIFY(found.has_value());
        QVERIFY2(std::abs(*found - bpm) <= 0.5, qPrintable(QString::number(*found)));
        QCOMPARE(std::round(*found * 10) / 10, *found);  // one decimal
    }

    void no_tempo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("silence") << "silence";
        QTest::newRow("0.2 s") << "short";
        QTest::newRow("text named mp3") << "text";
        QTest::newRow("zero bytes") << "empty";
        QTest::newRow("missing") << "missing";
        QTest::newRow("directory") << "directory";
    }
    void no_tempo()
    {
        QFETCH(QString, kind);
        const QString path = _dir.filePath(kind + QStringLiteral(".mp3"));
        if (kind == QLatin1String("silence")) {
            QVERIFY(fixtures::run_tool(QStringLiteral("ffmpeg"),
                                       {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                                        QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                        QStringLiteral("-i"), QStringLiteral("anullsrc=r=44100:cl=stereo"),
                                        QStringLiteral("-t"), QStringLiteral("10"), path}) == 0);
        } else if (kind == QLatin1String("short")) {
            QVERIFY(fixtures::make_tone(path, 0.2));
        } else if (kind == QLatin1String("text") || kind == QLatin1String("empty")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("text"))
                file.write("this is not audio\n");
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        }
        QCOMPARE(analyze_bpm(path), std::nullopt);
    }

    void whole_number_rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rounded");
        QTest::newRow("127.96") << 127.96 << 128;
        QTest::newRow("120.5 to even") << 120.5 << 120;
        QTest::newRow("121.5 to even") << 121.5 << 122;
        QTest::newRow("99.4") << 99.4 << 99;
    }
    void whole_number_rounding()
    {
        QFETCH(double, value);
        QFETCH(int, rounded);
        QCOMPARE(round_bpm(value), rounded);
    }
};

QTEST_GUILESS_MAIN(TestBpm)
#include "test_bpm.moc"
