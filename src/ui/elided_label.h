#pragma once

#include <QLabel>
#include <QString>

// A one-line label that shows as much of its text as fits and ends it with "…" instead of
// cutting it at its border; the whole text is its tooltip. It asks for the room of the
// whole text but gives way to its neighbours.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);

    const QString &full_text() const { return _full_text; }
    void set_full_text(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _elide();

    QString _full_text;
};
