#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

// The transport row's tempo control for the song that plays: one per cent slower or faster,
// the factor it plays at, back to the tempo it started with, and keeping the tempo for the
// dance-list entry. It shows and forwards; the event controller changes the tempo.
class TempoControl : public QFrame {
    Q_OBJECT
public:
    explicit TempoControl(QWidget *parent = nullptr);

    // The tempo the song plays at and the one it was loaded with; the factor is marked while
    // they differ, and reset and keep are offered only then.
    void show_tempo(double tempo, double loaded_tempo);
    QString factor_text() const;

signals:
    void step_requested(int percent);
    void reset_requested();
    void keep_requested();

private:
    QLabel *_factor = nullptr;
    QPushButton *_slower = nullptr;
    QPushButton *_faster = nullptr;
    QPushButton *_reset = nullptr;
    QPushButton *_keep = nullptr;
};
