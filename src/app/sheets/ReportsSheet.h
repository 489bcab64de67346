#pragma once

#include "app/sheets/ReportPage.h"
#include "archive/ArchivePeriod.h"

#include <QWidget>

class ArchiveSource;
class Connection;
class GridView;
class JobScope;
class Progress;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QTabWidget;
class QToolButton;
class RegistrationsModel;
class RegistrationsPage;
class ScalesList;
class SummaryReportPage;
class FillControlPage;
class TableList;

// The report workspace: the units to download registrations from and the period at the
// top, one report at a time below (the registrations list, the operator report, the goods
// report), and the export and navigation buttons under it.
class ReportsSheet : public QWidget {
    Q_OBJECT
public:
    ReportsSheet(Connection& connection, Progress& progress, ScalesList& scales, QWidget* parent);

    void setDataFolder(const QString& folder);
    // The catalogue lists whose order the summary reports follow.
    void setCatalogues(const TableList* goods, const TableList* operators);

    // Start-up: today's period, the report sheets' tabs hidden.
    void SetFirstState();
    // Entering the sheet: the registrations list in front, controls by the data. The status
    // refresh over the selection grid is the window's to run afterwards.
    void Enter();

    GridView* selectGrid() const { return m_selectGrid; }
    // The manual's page for what the sheet shows: the fill control has its own.
    QString helpPage() const;
    RegistrationsModel& registrations() const { return *m_registrations; }
    // The period last loaded from the archive (how many registrations it copies at once).
    ArchivePeriod& archivePeriod() { return m_period; }

    // The report choosers: "<Все>" and the catalogue's names; the first item selected, or
    // none when the catalogue is empty.
    void setGoodsChoice(const QStringList& items);
    void setOperatorChoice(const QStringList& items);

    void DownloadReportButtonClick();
    void ReportGotoRegsButtonClick();
    void ReportGotoOperatorsButtonClick();
    void ReportGotoGoodsButtonClick();
    void ReportSelectOperatorBoxChange();
    void ReportSelectGoodsBoxChange();
    void ReportSaveToExcelButtonClick() { SaveReportToFile(ReportPage::Excel); }
    void ReportSaveToJsonButtonClick() { SaveReportToFile(ReportPage::Json); }
    void ReportSaveToPdfButtonClick() { SaveReportToFile(ReportPage::Pdf); }
    void ReportGotoControlButtonClick();
    void ReportSelectControlBoxChange();

    // Asks for the file, proposing the shown report's name and period, and has the page shown
    // write it; the previous file of that name is replaced only by a complete new one.
    void SaveReportToFile(ReportPage::Format format);

private:
    QWidget* buildScalesFrame();
    QWidget* buildButtonsPanel();
    bool hasRegistrations() const;
    ReportPage* shownPage() const;
    // Rebuilds one summary report and brings its page's controls up to date.
    void buildSummary(SummaryReportPage* page, QToolButton* navigationButton);
    void showSummary(SummaryReportPage* page, QToolButton* navigationButton);
    // The period's registrations from the archive instead of the units.
    void loadFromArchive();
    // The registrations of a period loaded from the archive without them, copied now.
    void copyPendingList();
    // The list of a long period left in the archive, read from it a screen at a time.
    void showPendingList();
    // A load's word in the status line, and the list read again.
    void showArchiveLoad(JobScope& job, const ArchiveLoadResult& loaded, const QString& note);
    // The registrations list in front after a download or a load, every view reachable.
    void showLoadedRegistrations();
    // The download button says where the registrations will come from.
    void showSource(bool fromArchive);
    // The period and the load button need a unit, or the archive as the source.
    void updateSourceControls();
    // The fill-control view rebuilt, its save buttons following whether it has rows.
    void buildControl();
    // Where a save dialog starts: the folder of the last report saved, else Documents.
    QString saveFolder() const;
    // The save buttons of the formats the page shown offers (JSON for the reports, PDF for the
    // fill-control view, in the same place).
    void showSaveButtons();
    // "<caption of the button> за период: <start> - <end>" as the pickers show the dates.
    QString periodCaption(const QToolButton* button) const;

    Connection& m_connection;
    Progress& m_progress;
    ScalesList& m_scales;
    RegistrationsModel* m_registrations;
    ArchivePeriod m_period;
    QString m_dataFolder;
    QString m_lastSaveFolder;
    const TableList* m_goods = nullptr;
    const TableList* m_operators = nullptr;

    GridView* m_selectGrid = nullptr;
    QDateEdit* m_startDateEdit = nullptr;
    QDateEdit* m_endDateEdit = nullptr;
    QToolButton* m_downloadButton = nullptr;
    ArchiveSource* m_source = nullptr;
    QTabWidget* m_reportPageControl = nullptr;
    RegistrationsPage* m_regsPage = nullptr;
    SummaryReportPage* m_operatorPage = nullptr;
    FillControlPage* m_controlPage = nullptr;
    SummaryReportPage* m_goodsPage = nullptr;
    GridView* m_regsGrid = nullptr;
    QWidget* m_buttonsPanel = nullptr;
    QToolButton* m_saveToExcelButton = nullptr;
    QToolButton* m_saveToJsonButton = nullptr;
    QToolButton* m_saveToPdfButton = nullptr;
    QToolButton* m_gotoRegsButton = nullptr;
    QToolButton* m_gotoGoodsButton = nullptr;
    QToolButton* m_gotoOperatorsButton = nullptr;
    QToolButton* m_gotoControlButton = nullptr;
    QButtonGroup* m_navigation = nullptr;
};
