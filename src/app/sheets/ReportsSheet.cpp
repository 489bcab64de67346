#include "app/sheets/ReportsSheet.h"

#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

ReportsSheet::ReportsSheet(Connection& connection, Progress& progress, QWidget* parent)
    : QWidget(parent), m_connection(connection), m_progress(progress),
      m_reportPageControl(new QTabWidget(this)), m_selectOperatorBox(new QComboBox),
      m_selectGoodsBox(new QComboBox)
{
    setObjectName(QStringLiteral("ReportsSheet"));
    m_reportPageControl->setObjectName(QStringLiteral("ReportPageControl"));
    m_reportPageControl->setTabPosition(QTabWidget::South);
    for (const char* name : {"ReportRegsSheet", "ReportOperatorsSheet", "ReportGoodsSheet"}) {
        auto* page = new QWidget(m_reportPageControl);
        page->setObjectName(QString::fromLatin1(name));
        m_reportPageControl->addTab(page, QString::fromLatin1(name));
    }
    m_selectOperatorBox->setObjectName(QStringLiteral("ReportSelectOperatorBox"));
    m_selectGoodsBox->setObjectName(QStringLiteral("ReportSelectGoodsBox"));
    for (auto [box, page] : {std::pair{m_selectOperatorBox, 1}, std::pair{m_selectGoodsBox, 2}}) {
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setParent(m_reportPageControl->widget(page));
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

namespace {
void fillChoice(QComboBox* box, const QStringList& items)
{
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(items.size() > 1 ? 0 : -1);
}
} // namespace

void ReportsSheet::setGoodsChoice(const QStringList& items) { fillChoice(m_selectGoodsBox, items); }

void ReportsSheet::setOperatorChoice(const QStringList& items)
{
    fillChoice(m_selectOperatorBox, items);
}
