#include "translations/tables.h"
#include "ui/themes.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextLayout>
#include <QtTest>

// Every character the program shows has a glyph in a font it asks for or installs: an empty
// box on a button or in a list reads as a fault, and the fonts differ between machines.

namespace {

// The families the packages of the install script bring (fonts-dejavu-core,
// fonts-noto-color-emoji, and fonts-liberation with the headless browser, which then stands
// in for "Courier New"); a glyph found only in another font is missing elsewhere.
const QStringList INSTALLED_FAMILIES{
    QStringLiteral("DejaVu Sans"),     QStringLiteral("DejaVu Sans Mono"),
    QStringLiteral("DejaVu Serif"),    QStringLiteral("Noto Color Emoji"),
    QStringLiteral("Liberation Mono"), QStringLiteral("Liberation Sans"),
    QStringLiteral("Liberation Serif")};

// Symbols the widgets draw themselves, outside the translation tables.
const QString DRAWN_SYMBOLS =
    QStringLiteral("·—▶▷✓🎓🔗×•→↪★☆⚠✕🟡🟢");

// The family lists of the style sheets' font-family rules, each once.
QList<QStringList> sheet_families()
{
    static const QRegularExpression rule(QStringLiteral("font-family:\\s*([^;]+);"));
    QList<QStringList> lists;
    for (const QString &sheet : {dark_style_sheet(), light_style_sheet()}) {
        for (auto it = rule.globalMatch(sheet); it.hasNext();) {
            QStringList families;
            for (QString family : it.next().captured(1).split(QLatin1Char(','))) {
                family = family.trimmed();
                family.remove(QLatin1Char('\''));
                family.remove(QLatin1Char('"'));
                families << family;
            }
            if (!lists.contains(families))
                lists << families;
        }
    }
    return lists;
}

// Each character of the texts once, with a text that shows it, leaving out what is not
// drawn by a glyph of its own (line breaks, joiners, variation selectors).
QMap<char32_t, QString> characters()
{
    QMap<char32_t, QString> found;
    const auto add = [&found](const QString &text) {
        for (const char32_t c : text.toUcs4()) {
            const QChar::Category category = QChar::category(c);
            if (category == QChar::Other_Control || category == QChar::Other_Format ||
                category == QChar::Mark_NonSpacing || c == U' ')
                continue;
            if (!found.contains(c))
                found.insert(c, text);
        }
    };
    for (const translations::Table *table :
         {&translations::danish_table(), &translations::english_table()}) {
        for (const auto &[key, value] : *table)
            add(QString::fromUtf8(value));
    }
    add(DRAWN_SYMBOLS);
    return found;
}

QString describe(char32_t c, const QString &text)
{
    const QString code = QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QStringLiteral("U+%1 in \"%2\"").arg(code, text);
}

}  // namespace

class TestGlyphs : public QObject {
    Q_OBJECT

private slots:
    void every_character_has_a_glyph_data()
    {
        QTest::addColumn<QStringList>("families");
        QTest::newRow("application font") << QApplication::font().families();
        for (const QStringList &families : sheet_families())
            QTest::newRow(qPrintable(families.join(QLatin1Char(',')))) << families;
    }

    // Qt's own check over the font and its fallbacks, then the font that really draws each
    // character: one of the sheet's own families or one the install script brings.
    void every_character_has_a_glyph()
    {
        QFETCH(QStringList, families);
        QVERIFY(!families.isEmpty());
        QFont font;
        font.setFamilies(families);
        font.setPixelSize(13);
        const QFontMetrics metrics(font);
        const QSet<QString> allowed =
            QSet<QString>(families.begin(), families.end()) +
            QSet<QString>(INSTALLED_FAMILIES.begin(), INSTALLED_FAMILIES.end());

        QStringList missing;
        QStringList elsewhere;
        const QMap<char32_t, QString> found = characters();
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            const char32_t c = it.key();
            if (!metrics.inFontUcs4(c)) {
                missing << describe(c, it.value());
                continue;
            }
            QTextLayout layout(QString::fromUcs4(&c, 1), font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            for (const QGlyphRun &run : layout.glyphRuns()) {
                const QString family = run.rawFont().familyName();
                const QList<quint32> glyphs = run.glyphIndexes();
                if (glyphs.contains(0u))
                    missing << describe(c, it.value());
                else if (!allowed.contains(family))
                    elsewhere << describe(c, it.value()) + QStringLiteral(" from ") + family;
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("\n"))));
        QVERIFY2(elsewhere.isEmpty(), qPrintable(elsewhere.join(QStringLiteral("\n"))));
    }
};

QTEST_MAIN(TestGlyphs)
#include "test_glyphs.moc"
