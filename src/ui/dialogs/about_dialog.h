#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// "Om Quavera Player": the version, the licence, and where the log and the database are, so
// a user asked for either can find it.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // An empty log path means the program runs without a log.
    AboutDialog(const QString &db_path, const QString &log_path, QWidget *parent = nullptr);

    QLabel *details() const { return _details; }

private:
    QLabel *_details = nullptr;
};
