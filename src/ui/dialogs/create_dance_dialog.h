#pragma once

#include "local/db/db_records.h"

#include <QDialog>
#include <QList>

#include <optional>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;

// Asks for a dance to be made without a song: its name, level and choreographer. It only asks;
// the caller stores the dance.
class CreateDanceDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateDanceDialog(const QList<DanceLevel> &levels, QWidget *parent = nullptr);

    // What was typed and chosen, name and choreographer without surrounding white space.
    QString dance_name() const;
    std::optional<qint64> level_id() const;
    QString choreographer() const;

    QLineEdit *name_field() const { return _name; }
    QComboBox *level_box() const { return _level; }
    QLineEdit *choreographer_field() const { return _choreographer; }
    QDialogButtonBox *buttons() const { return _buttons; }

private:
    QLineEdit *_name = nullptr;
    QComboBox *_level = nullptr;
    QLineEdit *_choreographer = nullptr;
    QDialogButtonBox *_buttons = nullptr;
};
