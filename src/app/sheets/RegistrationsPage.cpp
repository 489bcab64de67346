/*
 * Builds the registrations report page: a titled frame holding a grid over the shared
 * RegistrationsModel, plus the ReportPage answers the report sheet asks of it. Whether the page
 * has rows, and how its JSON is written, both depend on one thing. Either the model is paged and
 * reads the period from the archive, or it shows the registrations table.
 */
#include "app/sheets/RegistrationsPage.h"

#include "app/sheets/GridView.h"
#include "export/JsonReportWriter.h"
#include "reports/RegistrationsModel.h"
#include "storage/Connection.h"

#include <QGroupBox>
#include <QVBoxLayout>

RegistrationsPage::RegistrationsPage(Connection& connection, RegistrationsModel& registrations,
                                     QWidget* parent)
    : QWidget(parent), m_connection(connection), m_registrations(registrations),
      m_box(new QGroupBox(QStringLiteral("Отчет за период"), this))
{
    setObjectName(QStringLiteral("ReportRegsSheet"));
    m_box->setObjectName(QStringLiteral("ReportByRegsBox"));
    m_grid = new GridView(QStringLiteral("ReportRegsGrid"), m_box);
    m_grid->setModel(&registrations);
    m_grid->setColumnWidths(
        {{64, false, true}, {64}, {100}, {64}, {64}, {100}, {64}, {100}, {64}, {64}, {64}, {64}});
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(4, 4, 4, 4);
    boxLayout->addWidget(m_grid);
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(m_box);
}

QString RegistrationsPage::stem() const
{
    return QStringLiteral("Общий отчет");
}

QString RegistrationsPage::heading() const
{
    return m_box->title();
}

bool RegistrationsPage::canSave() const
{
    // A paged model has no copy in reportTable, so its own row count decides; otherwise the
    // table's rows are counted.
    return m_registrations.paged()
               ? m_registrations.rowCount() > 0
               : m_connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable")) > 0;
}

WorkbookResult RegistrationsPage::save(Format format, const QString& fileName, Progress& progress)
{
    // For JSON only the Outcome part is assigned, so the cut-cell count keeps its default. Pdf is
    // never offered and returns this default result untouched.
    WorkbookResult result;
    switch (format) {
    case Excel: return WriteRegsWorkbook(m_connection, fileName, {heading(), QString()}, progress);
    case Json:
        // A long period's list is written from the archive as it is read, never copied.
        static_cast<Outcome&>(result) =
            m_registrations.paged()
                ? WriteRegsJson(m_connection, *m_registrations.pages(), fileName, progress)
                : WriteRegsJson(m_connection, fileName, progress);
        break;
    case Pdf: break;
    }
    return result;
}
