#pragma once

#include "core/song_record.h"
#include "event/evening_check.h"

#include <QDialog>
#include <QList>

class QLabel;
class QListWidget;

// "Tjek aftenen": one line per thing found in the dance list, each taking the DJ to its row.
// Not modal, so the list behind it can be put right while it stays open.
class EveningCheckDialog : public QDialog {
    Q_OBJECT
public:
    EveningCheckDialog(const QList<SongRecord> &songs,
                       const QList<evening_check::Finding> &findings, QWidget *parent = nullptr);

    QListWidget *list() const { return _list; }
    QLabel *summary_label() const { return _summary; }
    QStringList lines() const;

signals:
    // A line was chosen: the row of this entry is to be shown and selected.
    void entry_chosen(int idx);

private:
    QListWidget *_list = nullptr;
    QLabel *_summary = nullptr;
};
