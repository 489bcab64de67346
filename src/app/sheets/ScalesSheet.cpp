#include "app/sheets/ScalesSheet.h"

#include "storage/Connection.h"

ScalesSheet::ScalesSheet(Connection& connection, Progress& progress, QWidget* parent)
    : QWidget(parent), m_connection(connection), m_progress(progress)
{
    setObjectName(QStringLiteral("ScalesSheet"));
}

bool ScalesSheet::OpenList(QString* error)
{
    m_rowCount = m_connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM scales"), error);
    return m_rowCount >= 0;
}
