// The share dialog against the stand-in service: what it loads, what each button sends, and
// that it never holds the window while the server takes its time.
#include "support/stand_in_service.h"
#include "ui/dialogs/share_dialog.h"
#include "ui/themes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

// Counts the requests with this method whose path begins with /sharing. Other traffic to the
// service is left out, so a count of 0 means that no sharing command was sent, not that the
// service was silent.
int requests(const StandInService &service, const QByteArray &method)
{
    int count = 0;
    for (const auto &request : service.received())
        count +=
            request.method == method && request.path.startsWith(QLatin1String("/sharing")) ? 1 : 0;
    return count;
}

// Reads the rows in display order, so comparing the result with a list checks the order as well as
// the content.
QStringList emails(const ShareDialog &dialog)
{
    QStringList out;
    for (int i = 0; i < dialog.shares_list()->count(); ++i)
        out << dialog.shares_list()->item(i)->text();
    return out;
}

}  // namespace

class TestShareDialog : public QObject {
    Q_OBJECT

    struct Fixture {
        // Each test makes its Fixture before its dialog. Locals are destroyed in reverse order, so
        // the dialog is gone before the service it talks to.
        StandInService service;
        QString list_id;
        OnlineCredentials credentials;

        Fixture()
        {
            // The token comes from the account just added and the address from the running
            // service, so a dialog given these credentials acts as the owner of the list made
            // below.
            credentials.token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"),
                                                    QStringLiteral("anna@example.org"));
            credentials.server_url = service.url();
            list_id = service.add_playlist(QStringLiteral("anna"), QStringLiteral("Fredag"));
            for (const char *email : {"bo@example.org", "carl@example.org", "dina@example.org"})
                service.share_playlist(list_id, QString::fromLatin1(email));
        }
    };

private slots:
    // One sequence on one playlist, where later numbers rest on earlier steps: three shares from
    // the fixture, four after the invitation, three again after the removal. A step moved or left
    // out shifts the counts after it.
    void loads_invites_removes_and_saves()
    {
        Fixture f;
        ShareDialog dialog(f.list_id, QStringLiteral("Fredag"), f.credentials);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Del — Fredag"));
        // The load starts with the dialog itself. QTRY_VERIFY runs the event loop until the answer
        // has been handled; a plain QVERIFY would look too early.
        QTRY_VERIFY(!dialog.is_busy());
        QCOMPARE(emails(dialog),
                 (QStringList{"bo@example.org", "carl@example.org", "dina@example.org"}));
        QCOMPARE(dialog.visibility_box()->currentData().toString(), QStringLiteral("private"));
        QVERIFY(dialog.status_label()->text().isEmpty());
        // Optional pictures, with no check on them. The light theme comes last and stays on the
        // application.
        if (!qEnvironmentVariableIsEmpty("QUAVERA_SCREENSHOT_DIR")) {
            const QString dir = qEnvironmentVariable("QUAVERA_SCREENSHOT_DIR");
            for (const bool dark : {true, false}) {
                apply_theme(qApp, dark);
                dialog.grab().save(QDir(dir).filePath(dark ? QStringLiteral("share_dark.png")
                                                           : QStringLiteral("share_light.png")));
            }
        }

        // Refused here, without a request; "@" alone passes and is sent.
        f.service.clear_received();
        // No "@" even after trimming, so the click is refused on the spot and the message can be
        // compared without waiting.
        dialog.email_field()->setText(QStringLiteral("  erik.example.org "));
        dialog.share_button()->click();
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("⚠ Ugyldig e-mailadresse"));
        QCOMPARE(requests(f.service, "POST"), 0);
        // The spaces around the address must be gone before it is sent: both the status text and
        // the new row hold it without them.
        dialog.email_field()->setText(QStringLiteral(" erik@example.org "));
        dialog.share_button()->click();
        // No event loop runs between the click and these two checks, so the click itself must set
        // the busy state and disable the button.
        QVERIFY(dialog.is_busy());
        QVERIFY(!dialog.share_button()->isEnabled());
        QTRY_VERIFY(!dialog.is_busy());
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("✓ Delt med erik@example.org"));
        QVERIFY(dialog.email_field()->text().isEmpty());
        QCOMPARE(emails(dialog).size(), 4);
        QVERIFY(emails(dialog).contains(QStringLiteral("erik@example.org")));

        // Nothing selected: nothing sent.
        dialog.shares_list()->setCurrentItem(nullptr);
        f.service.clear_received();
        dialog.remove_button()->click();
        QCOMPARE(requests(f.service, "DELETE"), 0);
        dialog.shares_list()->setCurrentRow(0);
        dialog.remove_button()->click();
        QTRY_VERIFY(!dialog.is_busy());
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("✓ Deling fjernet"));
        QCOMPARE(requests(f.service, "DELETE"), 1);
        QVERIFY(!emails(dialog).contains(QStringLiteral("bo@example.org")));
        QCOMPARE(f.service.playlist(f.list_id)->shares.size(), 3);

        // Index 2 is the entry for "public", which the check on the service below confirms.
        dialog.visibility_box()->setCurrentIndex(2);
        dialog.save_button()->click();
        QTRY_VERIFY(!dialog.is_busy());
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("✓ Synlighed gemt"));
        QCOMPARE(f.service.playlist(f.list_id)->visibility, QStringLiteral("public"));

        // The next opening shows what the server holds.
        ShareDialog again(f.list_id, QStringLiteral("Fredag"), f.credentials);
        QTRY_VERIFY(!again.is_busy());
        QCOMPARE(again.visibility_box()->currentData().toString(), QStringLiteral("public"));
    }

    void failures_are_said_and_change_nothing_else()
    {
        Fixture f;
        // Set before the dialog is made, so that its very first request already fails.
        f.service.answer_with_status(500);
        ShareDialog dialog(f.list_id, QStringLiteral("Fredag"), f.credentials);
        QTRY_VERIFY(!dialog.is_busy());
        QVERIFY(dialog.status_label()->text().startsWith(
            QStringLiteral("Kunne ikke hente delinger: ")));
        QVERIFY(dialog.status_label()->text().contains(QLatin1String("500")));
        QCOMPARE(dialog.shares_list()->count(), 0);
        // The visibility could not be read: the first entry shows.
        QCOMPARE(dialog.visibility_box()->currentIndex(), 0);

        dialog.email_field()->setText(QStringLiteral("erik@example.org"));
        dialog.share_button()->click();
        QTRY_VERIFY(!dialog.is_busy());
        QVERIFY(dialog.status_label()->text().startsWith(QStringLiteral("⚠ ")));
        // A failed invitation keeps the typed address for another try; only a successful one
        // empties the field.
        QCOMPARE(dialog.email_field()->text(), QStringLiteral("erik@example.org"));
    }

    void a_server_that_never_answers_holds_nothing_up()
    {
        Fixture f;
        f.service.answer_never();
        ShareDialog dialog(f.list_id, QStringLiteral("Fredag"), f.credentials);
        dialog.show();
        // Shown while the server is asked; it says that it waits and takes no command meanwhile.
        QVERIFY(dialog.is_busy());
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("Henter..."));
        QVERIFY(!dialog.save_button()->isEnabled());
        // click() does nothing on a disabled button, so no invitation may go out. The wait gives a
        // stray request time to arrive. At most one request is allowed, the load itself, and none
        // if that has not arrived yet.
        dialog.email_field()->setText(QStringLiteral("erik@example.org"));
        dialog.share_button()->click();
        QTest::qWait(100);
        QVERIFY(f.service.received().size() <= 1);

        // The shares load ends at its time-out and says so (the server answers again by the
        // time the visibility is asked for); the dialog is usable again.
        f.service.answer_normally();
        // The 15 seconds replace the macro's default of five, to leave room for the load's own
        // time-out. The shares message must still stand once the dialog is idle, so a later
        // successful answer may not wipe it.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.is_busy() &&
                                     dialog.status_label()->text().startsWith(
                                         QStringLiteral("Kunne ikke hente delinger: ")),
                                 15000);
        QVERIFY(dialog.share_button()->isEnabled());
    }
};

QTEST_MAIN(TestShareDialog)
#include "test_share_dialog.moc"
