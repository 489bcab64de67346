#include "app/sheets/GoodsSheet.h"

#include "storage/Connection.h"

GoodsSheet::GoodsSheet(Connection& connection, Progress& progress, QWidget* parent)
    : QWidget(parent), m_connection(connection), m_progress(progress)
{
    setObjectName(QStringLiteral("GoodsSheet"));
}

bool GoodsSheet::OpenList(QString* error)
{
    m_rowCount = m_connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM packTable"), error);
    return m_rowCount >= 0;
}
