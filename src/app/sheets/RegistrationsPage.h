/*
 * Declares the registrations page as both a widget and a ReportPage. Its frame and grid are
 * exposed so the report sheet can retitle the frame and enable the grid.
 */
#pragma once

#include "app/sheets/ReportPage.h"

#include <QWidget>

class Connection;
class GridView;
class QGroupBox;
class RegistrationsModel;

// The report sheet "Общий отчет": the registrations list in its frame.
class RegistrationsPage : public QWidget, public ReportPage {
    Q_OBJECT
public:
    RegistrationsPage(Connection& connection, RegistrationsModel& registrations, QWidget* parent);

    QGroupBox* box() const { return m_box; }
    GridView* grid() const { return m_grid; }

    QString stem() const override;
    QString heading() const override;
    // Saved as a workbook or JSON, never as PDF.
    bool offers(Format format) const override { return format != Pdf; }
    bool canSave() const override;
    WorkbookResult save(Format format, const QString& fileName, Progress& progress) override;

private:
    Connection& m_connection;
    RegistrationsModel& m_registrations;
    QGroupBox* m_box;
    GridView* m_grid;
};
