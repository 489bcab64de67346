#pragma once

#include <QWidget>

class Connection;
class Progress;

// The sheet of the operators (table operatorTable).
class OperatorsSheet : public QWidget {
    Q_OBJECT
public:
    OperatorsSheet(Connection& connection, Progress& progress, QWidget* parent);

    // Start-up: opens the sheet's list; false with the database's text when it fails.
    bool OpenList(QString* error);
    bool hasRows() const { return m_rowCount > 0; }

    // Writes an edit still pending in the sheet's list.
    void PostPending() {}
    // Brings the sheet up to date when it becomes the current one.
    void Enter() {}

private:
    Connection& m_connection;
    Progress& m_progress;
    qint64 m_rowCount = 0;
};
