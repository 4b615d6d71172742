// The registration dialog against the stand-in online service: the checks before a request,
// the request itself, and what the dialog says for each answer.
#include "support/stand_in_service.h"
#include "ui/dialogs/register_dialog.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// %1 is the address as the dialog shows it, without blanks at the ends.
const QString CREATED = QStringLiteral(
    "✓ Konto oprettet!\n\nTjek din e-mail (%1) for at bekræfte kontoen.\nHerefter kan du logge "
    "ind.");

// Writes straight into the dialog's fields and clicks nothing, so each test chooses when the
// request starts.
void fill(RegisterDialog &dialog, const QString &name, const QString &username,
          const QString &email, const QString &password, const QString &repeat)
{
    dialog.name_field()->setText(name);
    dialog.username_field()->setText(username);
    dialog.email_field()->setText(email);
    dialog.password_field()->setText(password);
    dialog.repeat_field()->setText(repeat);
}

}  // namespace

// Each request goes from a real dialog to a service of the test's own, started by a click on the
// create button. The answer comes in through the event loop, so results of a request are awaited
// with the QTRY macros, while the dialog's own checks can be read right after the click.
class TestRegisterDialog : public QObject {
    Q_OBJECT

private slots:
    void layout()
    {
        // Two slashes at the end, to show that all of them are cut off and not just one.
        RegisterDialog dialog(QStringLiteral("http://127.0.0.1:8000//"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Opret konto"));
        QCOMPARE(dialog.minimumWidth(), 400);
        QCOMPARE(dialog.server_address(), QStringLiteral("http://127.0.0.1:8000"));
        // The layout is checked by position: heading, group, status label, create button, cancel
        // button. A widget put in between shifts the rest and fails the test.
        auto *heading = qobject_cast<QLabel *>(dialog.layout()->itemAt(0)->widget());
        QVERIFY(heading);
        QCOMPARE(heading->text(), QStringLiteral("Opret konto på:\nhttp://127.0.0.1:8000"));
        QCOMPARE(heading->objectName(), QStringLiteral("result_count"));
        auto *group = qobject_cast<QGroupBox *>(dialog.layout()->itemAt(1)->widget());
        QVERIFY(group);
        QCOMPARE(group->title(), QStringLiteral("Kontooplysninger"));
        auto *form = qobject_cast<QFormLayout *>(group->layout());
        QStringList rows;
        // Each row becomes one string of label, placeholder and, for a field that hides its input,
        // "|secret". The two password rows thus fail if their text becomes readable, and the
        // others if they become hidden.
        for (int row = 0; row < form->rowCount(); ++row) {
            auto *label =
                qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
            auto *field =
                qobject_cast<QLineEdit *>(form->itemAt(row, QFormLayout::FieldRole)->widget());
            rows << label->text() + QLatin1Char('|') + field->placeholderText() +
                        (field->echoMode() == QLineEdit::Password ? QStringLiteral("|secret")
                                                                  : QString());
        }
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0], QStringLiteral("Navn:|Dit fulde navn"));
        QCOMPARE(rows[1], QStringLiteral("Brugernavn:|brugernavn (ingen mellemrum)"));
        // Only the label is fixed here; the placeholder of the e-mail field is left open.
        QVERIFY(rows[2].startsWith(QLatin1String("E-mail:|")));
        QCOMPARE(rows[3], QStringLiteral("Kodeord:|mindst 8 tegn|secret"));
        QCOMPARE(rows[4], QStringLiteral("Gentag kodeord:|gentag kodeord|secret"));
        QCOMPARE(dialog.layout()->itemAt(2)->widget(), dialog.status_label());
        QVERIFY(dialog.status_label()->wordWrap());
        // No message before the first try.
        QCOMPARE(dialog.status_label()->text(), QString());
        QCOMPARE(dialog.layout()->itemAt(3)->widget(), dialog.create_button());
        QCOMPARE(dialog.layout()->itemAt(4)->widget(), dialog.cancel_button());
        QCOMPARE(dialog.create_button()->text(), QStringLiteral("✚  Opret konto"));
        QCOMPARE(dialog.create_button()->objectName(), QStringLiteral("btn_play"));
        QCOMPARE(dialog.cancel_button()->text(), QStringLiteral("Annuller"));

        // An empty address falls back to the local default instead of leaving the dialog without a
        // server.
        RegisterDialog without_address(QString{});
        QCOMPARE(without_address.server_address(), QStringLiteral("http://127.0.0.1:8000"));
    }

    // Each row gives the five fields and the refusal expected. The user names of the rows that
    // reach the service differ, and the last two rows fix which check comes first when several
    // would fail.
    void checks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("refused");  // "" = the request goes out

        const QString fill_all = QStringLiteral("⚠ Udfyld alle felter.");
        const QString spaces = QStringLiteral("⚠ Brugernavnet må ikke indeholde mellemrum.");
        const QString email = QStringLiteral("⚠ Ugyldig e-mailadresse.");
        const QString short_password = QStringLiteral("⚠ Kodeordet skal være mindst 8 tegn.");
        const QString mismatch = QStringLiteral("⚠ Kodeordene er ikke ens.");

        QTest::newRow("everything empty") << ""
                                          << ""
                                          << ""
                                          << ""
                                          << "" << fill_all;
        // Blanks alone count as an empty field, so the answer is to fill in all fields and not the
        // message about spaces.
        QTest::newRow("only blanks in the user name") << "Bo"
                                                      << "   "
                                                      << "b@x"
                                                      << "12345678"
                                                      << "12345678" << fill_all;
        // The name is the one field that may be left empty.
        QTest::newRow("an empty name is allowed") << ""
                                                  << "u1"
                                                  << "u1@x"
                                                  << "12345678"
                                                  << "12345678"
                                                  << "";
        QTest::newRow("space in the middle") << ""
                                             << "a b"
                                             << "a@x"
                                             << "12345678"
                                             << "12345678" << spaces;
        // Only the space character is refused inside a user name; a tab passes and is sent on.
        QTest::newRow("tab is not a space") << ""
                                            << "u\t2"
                                            << "u2@x"
                                            << "12345678"
                                            << "12345678"
                                            << "";
        QTest::newRow("no @") << ""
                              << "u3"
                              << "u3.x"
                              << "12345678"
                              << "12345678" << email;
        // The address is only checked for holding an @, so the sign alone is enough here and
        // anything stricter is left to the service.
        QTest::newRow("only @") << ""
                                << "u4"
                                << "@"
                                << "12345678"
                                << "12345678"
                                << "";
        // One below the limit of 8.
        QTest::newRow("7 characters") << ""
                                      << "u5"
                                      << "u5@x"
                                      << "abcdefg"
                                      << "abcdefg" << short_password;
        // Counted in UTF-8 bytes this would be 14 and pass; the limit is about characters.
        QTest::newRow("7 non-ASCII letters, 14 bytes") << ""
                                                       << "u6"
                                                       << "u6@x"
                                                       << "æøåæøåæ"
                                                       << "æøåæøåæ" << short_password;
        // QString::size() gives 8 here, since each of these characters takes two UTF-16 units. The
        // check must count whole characters, which gives 4.
        QTest::newRow("4 characters outside the BMP, 8 UTF-16 units") << ""
                                                                      << "u7"
                                                                      << "u7@x"
                                                                      << "😀😀😀😀"
                                                                      << "😀😀😀😀" << short_password;
        // Exactly 8 characters, the shortest password that is accepted.
        QTest::newRow("8 non-ASCII letters") << ""
                                             << "u8"
                                             << "u8@x"
                                             << "æøåæøåæø"
                                             << "æøåæøåæø"
                                             << "";
        // Six letters and two blanks make 8, so the password must not be trimmed before it is
        // counted.
        QTest::newRow("spaces at the ends count") << ""
                                                  << "u9"
                                                  << "u9@x"
                                                  << " abcdef "
                                                  << " abcdef "
                                                  << "";
        QTest::newRow("repetition differs") << ""
                                            << "u10"
                                            << "u10@x"
                                            << "12345678"
                                            << "12345679" << mismatch;
        // The user name, the address, the length and the repetition are all wrong, and only the
        // message about the user name is shown.
        QTest::newRow("only the first failure is told") << ""
                                                        << "a b"
                                                        << "no-at"
                                                        << "short"
                                                        << "other" << spaces;
        // The empty address wins over the space in the user name, so the check for empty fields
        // comes before the one for spaces.
        QTest::newRow("empty field before a bad user name") << ""
                                                            << "a b"
                                                            << ""
                                                            << "12345678"
                                                            << "12345678" << fill_all;
    }

    void checks()
    {
        QFETCH(QString, name);
        QFETCH(QString, username);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, refused);

        // A new service for each row, so its list of requests starts empty and no account is left
        // from the row before.
        StandInService service;
        RegisterDialog dialog(service.url());
        fill(dialog, name, username, email, password, repeat);
        dialog.create_button()->click();
        // A refusal is decided within the click, so the label can be read without waiting. The
        // button stays on for another try, and nothing may have reached the service.
        if (!refused.isEmpty()) {
            QCOMPARE(dialog.status_label()->text(), refused);
            QVERIFY(dialog.create_button()->isEnabled());
            QVERIFY(service.received().isEmpty());
            return;
        }
        // Also serves as the wait for the answer; the request is looked at only after it has gone
        // all the way round.
        QTRY_COMPARE(dialog.status_label()->text(), CREATED.arg(email.trimmed()));
        QCOMPARE(service.received().size(), 1);
        const StandInService::Received &request = service.received().constFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/auth/register"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        // Registering happens without a login, so no such header may be sent along.
        QVERIFY(!request.has_header("authorization"));
        // The members in the documented order, the password exactly as typed.
        const QJsonObject body = request.json();
        // Four members in every row, also when the name is empty: full_name is sent as an empty
        // string and not left out.
        QCOMPARE(body.keys().size(), 4);
        // The order has to be read from the raw bytes, because QJsonObject keeps its keys sorted
        // and would hide the order they were sent in.
        const QByteArray raw = request.body;
        QVERIFY(raw.indexOf("\"username\"") < raw.indexOf("\"email\""));
        QVERIFY(raw.indexOf("\"email\"") < raw.indexOf("\"full_name\""));
        QVERIFY(raw.indexOf("\"full_name\"") < raw.indexOf("\"password\""));
        // No row that gets here has blanks around its user name or address, so what was typed is
        // also what should arrive.
        QCOMPARE(body.value(QLatin1String("username")).toString(), username);
        QCOMPARE(body.value(QLatin1String("email")).toString(), email);
        QCOMPARE(body.value(QLatin1String("full_name")).toString(), name);
        // toString() gives an empty string for null and for a missing member too; isString() makes
        // sure that an empty name really went out as "".
        QVERIFY(body.value(QLatin1String("full_name")).isString());
        QCOMPARE(body.value(QLatin1String("password")).toString(), password);
    }

    void success_keeps_the_button_off()
    {
        StandInService service;
        RegisterDialog dialog(service.url());
        // The blanks around the address are there on purpose: the message must show it without
        // them.
        fill(dialog, QStringLiteral("Anna"), QStringLiteral("anna"),
             QStringLiteral(" anna@example.org "), QStringLiteral("12345678"),
             QStringLiteral("12345678"));
        dialog.create_button()->click();
        QTRY_COMPARE(dialog.status_label()->text(),
                     CREATED.arg(QStringLiteral("anna@example.org")));
        // After a success the button stays off, unlike after a failure, so the same account cannot
        // be sent twice.
        QVERIFY(!dialog.create_button()->isEnabled());
        QCOMPARE(dialog.result(), 0);  // not closed by itself
        // click() does nothing on a disabled button, so the service must still have seen one
        // request only.
        dialog.create_button()->click();
        QCOMPARE(service.received().size(), 1);
    }

    // What counts is the status: a 2xx answer must not turn into an error because there is no JSON
    // to read in it.
    void a_success_without_a_json_body_is_a_success_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("201 with no body") << 201;
        QTest::newRow("204") << 204;
    }

    void a_success_without_a_json_body_is_a_success()
    {
        QFETCH(int, status);
        StandInService service;
        service.answer_with_status(status);
        RegisterDialog dialog(service.url());
        fill(dialog, {}, QStringLiteral("cleo"), QStringLiteral("c@x"), QStringLiteral("12345678"),
             QStringLiteral("12345678"));
        dialog.create_button()->click();
        // Waits for any text other than the progress message. If the answer were taken as a
        // failure, the next line would show the wrong text at once instead of running into a
        // timeout.
        QTRY_VERIFY(dialog.status_label()->text() != QStringLiteral("Opretter konto..."));
        QCOMPARE(dialog.status_label()->text(), CREATED.arg(QStringLiteral("c@x")));
        QVERIFY(!dialog.create_button()->isEnabled());
    }

    // The setup column is "taken", "closed", or a status that may be followed by a space and the
    // detail to send with it.
    void failures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("shown");  // "*" ends a prefix
        QTest::newRow("the service's detail") << "taken"
                                              << "⚠ Username already registered";
        // With no detail to show, the dialog falls back on the status code and its standard
        // phrase.
        QTest::newRow("error status without detail") << "500"
                                                     << "⚠ 500 Internal Server Error";
        QTest::newRow("error status with detail") << "422 bad e-mail"
                                                  << "⚠ bad e-mail";
        // What follows the line break is the reason for the lost connection, and its wording is
        // not fixed by the test, so only the beginning is compared.
        QTest::newRow("no server") << "closed"
                                   << "⚠ Kunne ikke forbinde til server:\n*";
    }

    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, shown);
        StandInService service;
        QString url = service.url();
        if (setup == QLatin1String("taken")) {
            // The same user name as the one filled in below, so the service refuses it as already
            // registered.
            service.add_account(QStringLiteral("dora"), QStringLiteral("pw"));
        } else if (setup == QLatin1String("closed")) {
            // Listening without a port number makes the system pick a free one. The probe closes
            // at the end of this branch, so the address points to a port where nothing listens any
            // more.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        } else {
            const int status = setup.section(QLatin1Char(' '), 0, 0).toInt();
            // For "422 bad e-mail" the first section is 422 and the rest, from section 1 on, is
            // "bad e-mail"; for "500" the rest is empty.
            service.answer_with_status(status, setup.section(QLatin1Char(' '), 1));
        }
        RegisterDialog dialog(url);
        fill(dialog, QStringLiteral("Dora"), QStringLiteral("dora"), QStringLiteral("d@x"),
             QStringLiteral("12345678"), QStringLiteral("12345678"));
        dialog.create_button()->click();
        // The click switches the button off and a failure switches it on again, so this waits for
        // the end of the request whatever text is shown.
        QTRY_VERIFY(dialog.create_button()->isEnabled());
        if (shown.endsWith(QLatin1Char('*'))) {
            // Takes away the "*", which only marks a prefix and is not part of the message.
            shown.chop(1);
            QVERIFY2(dialog.status_label()->text().startsWith(shown),
                     qPrintable(dialog.status_label()->text()));
            // Something must follow the prefix, so that the user is also told the reason.
            QVERIFY(dialog.status_label()->text().size() > shown.size());
        } else {
            QCOMPARE(dialog.status_label()->text(), shown);
        }
        // The fields stay filled for another try.
        QCOMPARE(dialog.username_field()->text(), QStringLiteral("dora"));
        QCOMPARE(dialog.password_field()->text(), QStringLiteral("12345678"));
    }

    void the_dialog_stays_live_while_the_request_runs()
    {
        // The service answers on this very thread: a request that blocked it would never get
        // its answer.
        StandInService service;
        // Slow enough to look at the dialog while it waits, and still within the five seconds that
        // QTRY_COMPARE allows by default.
        service.answer_slowly(1000);
        RegisterDialog dialog(service.url());
        fill(dialog, {}, QStringLiteral("eva"), QStringLiteral("e@x"), QStringLiteral("12345678"),
             QStringLiteral("12345678"));
        dialog.create_button()->click();
        // Read straight after the click, with no event loop in between: the progress text and the
        // disabled button must be set before click() returns.
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("Opretter konto..."));
        QVERIFY(!dialog.create_button()->isEnabled());
        // The user must be able to give up while the request is running.
        QVERIFY(dialog.cancel_button()->isEnabled());
        QTRY_COMPARE(dialog.status_label()->text(), CREATED.arg(QStringLiteral("e@x")));
    }

    void closing_while_the_request_runs_drops_the_answer()
    {
        StandInService service;
        // Shorter than the wait of 600 at the end, so the answer comes due while the test is still
        // running.
        service.answer_slowly(300);
        // Held by a pointer so that the dialog can be destroyed in the middle of the test, before
        // the service goes.
        auto dialog = std::make_unique<RegisterDialog>(service.url());
        fill(*dialog, {}, QStringLiteral("finn"), QStringLiteral("f@x"), QStringLiteral("12345678"),
             QStringLiteral("12345678"));
        dialog->create_button()->click();
        // Closed first, as the user would do it, and then deleted while its request is still open.
        dialog->reject();
        dialog.reset();
        // The service works on this thread, so it can take in the request only now, when the event
        // loop runs. The request must therefore outlive the dialog that started it.
        QTRY_COMPARE(service.received().size(), 1);
        // The answer arrives after the dialog is gone, and goes nowhere.
        QTest::qWait(600);
    }
};

QTEST_MAIN(TestRegisterDialog)
#include "test_register_dialog.moc"
