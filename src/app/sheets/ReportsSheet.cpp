#include "app/sheets/ReportsSheet.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

ReportsSheet::ReportsSheet(Connection& connection, Progress& progress, QWidget* parent)
    : QWidget(parent), m_connection(connection), m_progress(progress),
      m_reportPageControl(new QTabWidget(this))
{
    setObjectName(QStringLiteral("ReportsSheet"));
    m_reportPageControl->setObjectName(QStringLiteral("ReportPageControl"));
    m_reportPageControl->setTabPosition(QTabWidget::South);
    for (const char* name : {"ReportRegsSheet", "ReportOperatorsSheet", "ReportGoodsSheet"}) {
        auto* page = new QWidget(m_reportPageControl);
        page->setObjectName(QString::fromLatin1(name));
        m_reportPageControl->addTab(page, QString::fromLatin1(name));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_reportPageControl);
}

void ReportsSheet::SetFirstState()
{
    // Only the program switches between the report sheets.
    m_reportPageControl->tabBar()->hide();
}
