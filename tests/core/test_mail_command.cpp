// The mail command: the texts it hands to a mail client, and which client it starts for each
// mail setting. The clients are small stand-in programs on a private search path that write
// down the arguments they were started with.
#include "core/mail_command.h"
#include "translations/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using mail_command::Outcome;

namespace {

// Has an apostrophe, a comma and spaces, the characters that could end a value or split an
// argument if they reached the mail client as they are.
const QString SONG_FILE = QStringLiteral("Bo's Hit, take 2.mp3");

}  // namespace

class TestMailCommand : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    QString _bin;
    QString _song_path;

    // A stand-in that writes its arguments, each ended by a NUL, next to itself once started.
    void install(const QString &name, bool startable = true)
    {
        const QString path = _bin + QLatin1Char('/') + name;
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A missing interpreter makes the program exist but fail to start.
        script.write(startable ? "#!/bin/sh\n" : "#!/nonexistent/interpreter\n");
        script.write("printf '%s\\0' \"$@\" > \"$0.tmp\" && /bin/mv \"$0.tmp\" \"$0.args\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner));
    }

    QString args_file(const QString &name) const
    {
        return _bin + QLatin1Char('/') + name + QStringLiteral(".args");
    }

    QStringList recorded(const QString &name) const
    {
        QFile file(args_file(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Two arguments a and b are stored as a, NUL, b, NUL and split into "a", "b" and "", whose
        // last part goes; an empty argument in between is kept.
        QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
        arguments.removeLast();  // after the last NUL
        return arguments;
    }

    SongRecord song() const
    {
        SongRecord record;
        record.title = QStringLiteral("Don't Stop");
        record.artist = QStringLiteral("Ånd & Co");
        record.local_path = _song_path;
        return record;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_root.isValid());
        _bin = _root.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(_bin));
        const QString music = _root.filePath(QStringLiteral("my music"));
        QVERIFY(QDir().mkpath(music));
        _song_path = music + QLatin1Char('/') + SONG_FILE;
        QFile audio(_song_path);
        QVERIFY(audio.open(QIODevice::WriteOnly));
        // The content does not matter to these tests, but the file has to exist, or send_song
        // answers FileMissing and starts nothing.
        audio.write("ID3");
        audio.close();
        // Only the stand-ins can be found; the fixed places must not hold a real client.
        qputenv("PATH", QFile::encodeName(_bin));
        for (const char *fixed :
             {"/usr/bin/thunderbird", "/usr/local/bin/thunderbird", "/snap/bin/thunderbird"}) {
            // A skip here, in initTestCase, skips the whole test class, so that no real
            // Thunderbird is opened by a test run.
            if (QFileInfo::exists(QLatin1String(fixed)))
                QSKIP("a real Thunderbird is installed on this machine");
        }
    }

    void init()
    {
        // Runs before each test and each data row. Both the programs and their .args files go,
        // since a leftover record would look like a client that had been started.
        QDir bin(_bin);
        for (const QString &entry : bin.entryList(QDir::Files))
            QVERIFY(bin.remove(entry));
    }

    void encoded_texts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("uri");
        QTest::newRow("spaces") << "/home/bo/my music/a b.mp3"
                                << "file:///home/bo/my%20music/a%20b.mp3";
        // A compose value stands between apostrophes and the fields are parted by commas, so both
        // must be percent-encoded, though an apostrophe may stand in a URI.
        QTest::newRow("quote and comma cannot end the value") << "/m/it's, ok.mp3"
                                                              << "file:///m/it%27s%2C%20ok.mp3";
        QTest::newRow("unreserved kept") << "/m/A-z_0.9~x.flac"
                                         << "file:///m/A-z_0.9~x.flac";
        // Æ is one character but two UTF-8 bytes, C3 86, and each byte gets its own escape.
        QTest::newRow("non-ASCII letters as UTF-8") << "/m/Æble é.ogg"
                                                    << "file:///m/%C3%86ble%20%C3%A9.ogg";
        // Unencoded, # and ? would cut the path short, and a bare % would be taken for the start
        // of an escape.
        QTest::newRow("reserved characters") << "/m/a&b=c?d#e%f+g;h.mp3"
                                             << "file:///m/a%26b%3Dc%3Fd%23e%25f%2Bg%3Bh.mp3";
    }

    void encoded_texts()
    {
        QFETCH(QString, path);
        QFETCH(QString, uri);
        QCOMPARE(mail_command::file_uri(path), uri);
    }

    void compose_argument_holds_one_subject_and_one_attachment()
    {
        const QString subject =
            mail_command::subject_for(QStringLiteral("Rock'n'Roll"), QStringLiteral("O'Neil"));
        // The subject still has its straight apostrophes here; compose_argument is what turns them
        // into typographic ones, as the captured text below shows.
        QCOMPARE(subject, QStringLiteral("Quavera sang: Rock'n'Roll — O'Neil"));
        const QString argument =
            mail_command::compose_argument(subject, mail_command::file_uri(_song_path));
        // Anchored at both ends, with no apostrophe allowed in a value and no comma in the
        // attachment, so a value that ended early or brought in a further field would not match.
        static const QRegularExpression shape(
            QStringLiteral("^subject='([^']*)',attachment='([^',]*)'$"));
        const QRegularExpressionMatch match = shape.match(argument);
        QVERIFY2(match.hasMatch(), qPrintable(argument));
        QCOMPARE(match.captured(1), QStringLiteral("Quavera sang: Rock’n’Roll — O’Neil"));
        QCOMPARE(QUrl::fromPercentEncoding(match.captured(2).toUtf8()),
                 QStringLiteral("file://") + _song_path);
    }

    void mailto_address_carries_subject_and_body_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::newRow("da") << "da"
                            << "Quavera sang: A & B — Cé"
                            << "Sang: A & B\nArtist: Cé\nFil: /m/x y.mp3\n\n"
                               "(Vedhæft filen manuelt fra ovenstående sti)";
        QTest::newRow("en") << "en"
                            << "Quavera song: A & B — Cé"
                            << "Song: A & B\nArtist: Cé\nFile: /m/x y.mp3\n\n"
                               "(Attach the file manually from the path above)";
    }

    // The message speaks the program's language, like the rest of it.
    void mailto_address_carries_subject_and_body()
    {
        QFETCH(QString, language);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        translations::load_language(language);
        const QString address = mail_command::mailto_address(
            QStringLiteral("A & B"), QStringLiteral("Cé"), QStringLiteral("/m/x y.mp3"));
        QVERIFY(address.startsWith(QLatin1String("mailto:?subject=")));
        const QString query = address.mid(QStringLiteral("mailto:?").size());
        const QStringList fields = query.split(QLatin1Char('&'));
        QCOMPARE(fields.size(), 2);  // the "&" of the title is encoded
        QVERIFY(fields[1].startsWith(QLatin1String("body=")));
        // Percent signs and = are the only marks allowed beyond unreserved characters and the
        // slash, so a raw space, line break or + fails.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9\\-._~/%=]*$"));
        QVERIFY2(plain.match(fields[0]).hasMatch(), qPrintable(fields[0]));
        QVERIFY2(plain.match(fields[1]).hasMatch(), qPrintable(fields[1]));
        // 8 and 5 are the lengths of "subject=" and "body=".
        const QString subject_sent = QUrl::fromPercentEncoding(fields[0].mid(8).toUtf8());
        const QString body_sent = QUrl::fromPercentEncoding(fields[1].mid(5).toUtf8());
        // Made while the row's language is still loaded; the Thunderbird subject must match the
        // mailto one.
        const QString thunderbird_subject =
            mail_command::subject_for(QStringLiteral("A & B"), QStringLiteral("Cé"));
        // Danish comes back before the comparisons: a failed one leaves the function at once, and
        // the tests after it expect Danish texts.
        translations::load_language(QStringLiteral("da"));
        QCOMPARE(subject_sent, subject);
        QCOMPARE(body_sent, body);
        QCOMPARE(thunderbird_subject, subject);
    }

    void chosen_client_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("custom_path");
        QTest::addColumn<QStringList>("installed");  // "name" or "name!" (cannot start)
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("started");  // the stand-in that ran; "" for none
        QTest::addColumn<QString>("status");

        const QString tb_status =
            QStringLiteral("Thunderbird åbnet med ") + SONG_FILE + QStringLiteral(" vedh.");
        const QString fallback =
            QStringLiteral("Ingen kendt mailklient fundet — åbnet mailto: (uden vedhæftning)");
        const QStringList all{"thunderbird", "outlook", "xdg-open", "mymail"};

        QTest::newRow("auto takes Thunderbird")
            << "auto"
            << "" << all << int(Outcome::Thunderbird) << "thunderbird" << tb_status;
        QTest::newRow("an unknown choice is auto")
            << "pigeon"
            << "" << all << int(Outcome::Thunderbird) << "thunderbird" << tb_status;
        QTest::newRow("auto: Outlook is Windows-only, so mailto")
            << "auto"
            << "" << QStringList{"outlook", "xdg-open"} << int(Outcome::Fallback) << "xdg-open"
            << fallback;
        QTest::newRow("auto: a Thunderbird that cannot start counts as not found")
            << "auto"
            << "" << QStringList{"thunderbird!", "xdg-open"} << int(Outcome::Fallback) << "xdg-open"
            << fallback;
        QTest::newRow("thunderbird chosen but missing")
            << "thunderbird"
            << "" << QStringList{"outlook", "xdg-open"} << int(Outcome::Fallback) << "xdg-open"
            << fallback;
        QTest::newRow("outlook chosen never starts Thunderbird")
            << "outlook"
            << "" << all << int(Outcome::Fallback) << "xdg-open" << fallback;
        QTest::newRow("custom program gets the compose arguments")
            << "custom"
            << "mymail" << all << int(Outcome::Custom) << "mymail"
            << QStringLiteral("mymail åbnet med ") + SONG_FILE + QStringLiteral(" vedh.");
        QTest::newRow("custom without a path does not fall back to Thunderbird")
            << "custom"
            << "" << all << int(Outcome::Fallback) << "xdg-open" << fallback;
        QTest::newRow("custom program that cannot start")
            << "custom"
            << "mymail" << QStringList{"mymail!", "thunderbird", "xdg-open"}
            << int(Outcome::Fallback) << "xdg-open" << fallback;
        // Same address and opener as the fallback, but a kind and status of its own, because
        // mailto is what was asked for.
        QTest::newRow("mailto only, though Thunderbird is there")
            << "mailto"
            << "" << all << int(Outcome::MailtoChosen) << "xdg-open"
            << "Mailprogrammet åbnet via mailto: (uden vedhæftning)";
        // With nothing installed no program runs, and the outcome hands back the address instead.
        QTest::newRow("no opener program: the desktop gets the address")
            << "auto"
            << "" << QStringList{} << int(Outcome::Fallback) << "" << fallback;
    }

    void chosen_client()
    {
        QFETCH(QString, client);
        QFETCH(QString, custom_path);
        QFETCH(QStringList, installed);
        QFETCH(int, kind);
        QFETCH(QString, started);
        QFETCH(QString, status);

        // A copy, so that the mark can be cut off: "mymail!" installs mymail with an interpreter
        // that does not exist.
        for (QString name : installed) {
            const bool startable = !name.endsWith(QLatin1Char('!'));
            if (!startable)
                name.chop(1);
            install(name, startable);
        }
        // The custom program is given by its full path, as the file chooser gives it.
        const QString custom =
            custom_path.isEmpty() ? QString() : _bin + QLatin1Char('/') + custom_path;

        const Outcome outcome = mail_command::send_song(song(), client, custom);
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(outcome.status, status);
        // 4000 where a client got the attachment, 5000 for Fallback and MailtoChosen, where the
        // status says that there is none.
        QCOMPARE(outcome.timeout_ms,
                 kind == int(Outcome::Thunderbird) || kind == int(Outcome::Custom) ? 4000 : 5000);

        const QString address =
            mail_command::mailto_address(song().title, song().artist, _song_path);
        if (started.isEmpty()) {
            QCOMPARE(outcome.program, QString());
            QCOMPARE(outcome.address_for_desktop, address);
        } else {
            QCOMPARE(QFileInfo(outcome.program).fileName(), started);
            // The client runs as a process of its own, so its record may turn up a little after
            // send_song returns.
            QTRY_VERIFY(QFileInfo::exists(args_file(started)));
            QStringList expected;
            if (started == QLatin1String("xdg-open")) {
                expected = {address};
            } else {
                // Two arguments, not three: subject and attachment share one string. The title's
                // straight apostrophe has become a typographic one, and that of the file name is
                // %27 in the URI.
                expected = {QStringLiteral("-compose"),
                            QStringLiteral("subject='Quavera sang: Don’t Stop — Ånd & Co',"
                                           "attachment='") +
                                mail_command::file_uri(_song_path) + QLatin1Char('\'')};
            }
            QCOMPARE(recorded(started), expected);
            QCOMPARE(outcome.arguments, expected);
            QVERIFY(outcome.address_for_desktop.isEmpty());
        }
        // Catches a second client started beside the right one; when started is empty, all four
        // must have left no record.
        for (const char *other : {"thunderbird", "outlook", "xdg-open", "mymail"}) {
            if (started != QLatin1String(other))
                QVERIFY2(!QFileInfo::exists(args_file(QLatin1String(other))), other);
        }
    }

    void missing_file_starts_nothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no path") << "";
        QTest::newRow("no file there") << "/nonexistent/quavera/song.mp3";
    }

    void missing_file_starts_nothing()
    {
        QFETCH(QString, path);
        // Both are installed, so nothing but the missing file can be why they stay idle.
        install(QStringLiteral("thunderbird"));
        install(QStringLiteral("xdg-open"));
        SongRecord record = song();
        record.local_path = path;
        // One choice that would attach the file and one that would only name its path; both must
        // refuse.
        for (const char *client : {"auto", "mailto"}) {
            const Outcome outcome =
                mail_command::send_song(record, QLatin1String(client), QString());
            QCOMPARE(int(outcome.kind), int(Outcome::FileMissing));
            QCOMPARE(outcome.status,
                     QStringLiteral("Filen blev ikke fundet — kan ikke sende mail"));
            QCOMPARE(outcome.timeout_ms, 4000);
            QVERIFY(outcome.program.isEmpty());
            QVERIFY(outcome.address_for_desktop.isEmpty());
        }
        QVERIFY(!QFileInfo::exists(args_file(QStringLiteral("thunderbird"))));
        QVERIFY(!QFileInfo::exists(args_file(QStringLiteral("xdg-open"))));
    }
};

QTEST_GUILESS_MAIN(TestMailCommand)
#include "test_mail_command.moc"
