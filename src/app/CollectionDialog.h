#pragma once

#include <QDialog>

class CollectionUnitsTable;
class Connection;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class ScalesList;

// The "Сбор данных" window: whether and how often the collector (the program
// kvarnel-collector, a service that runs without the console) asks which units of the
// registry for their registrations, and what it last did with each. "Сохранить" stores the
// choice in the main database; Esc and "Отмена" leave it as it was.
class CollectionDialog : public QDialog {
    Q_OBJECT
public:
    CollectionDialog(Connection& connection, ScalesList& scales, const QString& dataFolder,
                     QWidget* parent);

private:
    void load();
    void save();
    void setStatus(const QString& text);

    Connection& m_connection;
    ScalesList& m_scales;
    QString m_dataFolder;

    QCheckBox* m_enabledCheck;
    QSpinBox* m_intervalSpin;
    QSpinBox* m_overlapSpin;
    QSpinBox* m_firstDaysSpin;
    QSpinBox* m_staleSpin;
    CollectionUnitsTable* m_units;
    QLabel* m_statusLabel;
};
