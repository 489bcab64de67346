#include "app/sheets/OperatorsSheet.h"

#include "storage/Connection.h"

OperatorsSheet::OperatorsSheet(Connection& connection, Progress& progress, QWidget* parent)
    : QWidget(parent), m_connection(connection), m_progress(progress)
{
    setObjectName(QStringLiteral("OperatorsSheet"));
}

bool OperatorsSheet::OpenList(QString* error)
{
    m_rowCount = m_connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM operatorTable"), error);
    return m_rowCount >= 0;
}
