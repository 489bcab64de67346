#include "app/sheets/SummaryReportPage.h"

#include "app/sheets/FooterLine.h"
#include "app/sheets/GridView.h"
#include "storage/TableList.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
enum Column { CodeColumn, NameColumn, WeightColumn, QuantityColumn, HoursColumn = 7 };
} // namespace

SummaryReportPage::SummaryReportPage(Connection& connection, const Names& names, QWidget* parent)
    : QWidget(parent), m_box(new QGroupBox(names.boxCaption, this)), m_chooser(new QComboBox(m_box))
{
    setObjectName(names.page);
    m_box->setObjectName(names.box);
    m_chooser->setObjectName(names.chooser);
    m_chooser->setEditable(true);
    m_chooser->setInsertPolicy(QComboBox::NoInsert);
    m_chooser->setMinimumWidth(250);

    m_list = new TableList(connection, names.table,
                           {{names.codeField, names.codeTitle},
                            {names.nameField, names.nameTitle},
                            {QStringLiteral("sumWeight"), QStringLiteral("Общий вес нетто, кг")},
                            {QStringLiteral("quantity"), QStringLiteral("Количество, шт.")},
                            {QStringLiteral("averageWeight"), QStringLiteral("Средний вес ед., кг")},
                            {QStringLiteral("percentDownweight"), QStringLiteral("% недовеса")},
                            {QStringLiteral("percentUpweight"), QStringLiteral("% перевеса")},
                            {QStringLiteral("sumHours"), QStringLiteral("Общее время, час.")},
                            {QStringLiteral("minutesPerReg"), QStringLiteral("Время на ед., мин")}},
                           this);
    m_grid = new GridView(names.grid, m_box);
    m_grid->setModel(m_list);
    m_grid->setColumnWidths({{80}, {200}, {64}, {64}, {64}, {64}, {64}, {64, false, true}, {64, false, true}});
    m_footer = new FooterLine(m_grid, m_box);

    auto* bar = new QWidget(m_box);
    auto* label = new QLabel(names.chooserLabel, bar);
    label->setBuddy(m_chooser);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(label);
    barLayout->addWidget(m_chooser);
    barLayout->addStretch();

    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(4, 4, 4, 4);
    boxLayout->setSpacing(2);
    boxLayout->addWidget(bar);
    boxLayout->addWidget(m_grid, 1);
    boxLayout->addWidget(m_footer);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_box);
}

void SummaryReportPage::setFooter(const QString& label, const QString& weight,
                                  const QString& quantity, const QString& hours)
{
    m_footer->setTexts({{NameColumn, label}, {WeightColumn, weight}, {QuantityColumn, quantity},
                        {HoursColumn, hours}});
}
