#pragma once

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

// Keeps a file that once brought the program down from doing it again at every start. Before
// a file is read, its path is written to a marker beside the database; it is cleared after
// the read. A marker still holding a path when the next scan of the folder begins means the
// program died reading that file: the file goes on a list of files the scanner passes over
// until it changes.
class ScanGuard {
public:
    ScanGuard(const QString &db_path, const QString &folder);
    ~ScanGuard();
    ScanGuard(const ScanGuard &) = delete;
    ScanGuard &operator=(const ScanGuard &) = delete;

    // The file the last scan of this folder was reading when the program died, now on the
    // list; empty when the last scan ended normally.
    QString recovered() const { return _recovered; }

    // True when the file is on the list with this modification text.
    bool skips(const QString &path, const QString &modified) const;

    void begin_read(const QString &path, const QString &modified);
    void end_read();

private:
    void write_line(const QByteArray &line);

    QString _dir;
    QFile _marker;
    QString _recovered;
    QSet<QString> _skipped;  // "modified\tpath"
};
