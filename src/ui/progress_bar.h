#pragma once

#include <QWidget>

// The thin bar under the now-playing display: the played part, where a demo stops and
// where its fade ends. A click seeks through the main window's seek handler.
class ProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget *parent = nullptr);

    void set_fraction(double fraction);
    void set_demo_marker(double demo_fraction, double fade_fraction = 0.0);

    double fraction() const { return _fraction; }
    double demo_fraction() const { return _demo_fraction; }
    double demo_fade_fraction() const { return _demo_fade_fraction; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    double _fraction = 0.0;
    double _demo_fraction = 0.0;
    double _demo_fade_fraction = 0.0;
};
