/*
 * Builds the report workspace. A frame at the top picks units, period and data source; below it
 * sit a tab widget of four pages (registrations, operator summary, goods summary, fill control)
 * and a row of save and navigation buttons. Registrations come either from a download from the
 * ticked units into reportTable, or from the archive through m_period. When m_period leaves the
 * period pending, the registrations model reads archive pages directly. After a load,
 * showLoadedRegistrations enables navigation and opens a first view. Summaries and fill control
 * are rebuilt on every navigation or chooser change. Saving goes to the page shown through
 * ReportPage; long work runs inside a JobScope that reports its outcome.
 */
#include "app/sheets/ReportsSheet.h"

#include "app/FileDialog.h"
#include "app/JobScope.h"
#include "app/MessageBox.h"
#include "app/sheets/ArchiveSource.h"
#include "app/sheets/FillControlPage.h"
#include "app/sheets/GridView.h"
#include "app/sheets/OnlineIconDelegate.h"
#include "app/sheets/RegistrationsPage.h"
#include "app/sheets/SummaryReportPage.h"
#include "app/sheets/ToolButtons.h"
#include "archive/Archive.h"
#include "collection/ImportJob.h"
#include "control/ArchiveFillControl.h"
#include "exchange/Download.h"
#include "export/ExportNaming.h"
#include "reports/RegistrationsModel.h"
#include "reports/SummaryReports.h"
#include "scales/ScalesList.h"
#include "storage/Connection.h"
#include "storage/Progress.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The period pickers discard every typed key: a date is chosen with the calendar only.
class TypingBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    // Only key presses are stopped, and Tab and Backtab still pass, so focus can move through the
    // pickers; every other event goes on unchanged.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
};

// Keeps a picker's calendar whole and inside the screen that shows the picker: a picker near
// the screen's edge would otherwise open it partly out of sight. Moving the popup as it shows
// leaves it without a focused child, so the calendar is given the keys again (arrows, Enter).
// The arrows move the picker's date at once; Esc puts back the date the calendar opened with.
class CalendarOnScreen : public QObject {
public:
    // The picker is only watched here; the filter's parent owns the filter.
    CalendarOnScreen(QDateEdit* picker, QObject* parent) : QObject(parent), m_picker(picker) {}

protected:
    // On Show, the popup first grows to its size hint, then its frame is clamped inside the
    // available area of the picker's screen. The calendar gets focus and the current date is
    // remembered. Esc restores that date. Returning false lets every event, Esc included, still
    // reach the popup.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && m_picker->screen()) {
            auto* popup = static_cast<QWidget*>(watched);
            popup->resize(popup->size().expandedTo(popup->sizeHint()));
            const QRect screen = m_picker->screen()->availableGeometry();
            const QRect frame = popup->frameGeometry();
            // Worked example: a screen from 0 to 1919 and a 300-wide frame at 1800 give an upper
            // bound of 1919 - 300 + 1 = 1620. So x becomes 1620 and the popup shifts left by 180.
            const int x = qBound(screen.left(), frame.left(), screen.right() - frame.width() + 1);
            const int y = qBound(screen.top(), frame.top(), screen.bottom() - frame.height() + 1);
            // The shift is measured on the frame but applied to pos(), because the two differ by
            // the window frame.
            popup->move(popup->pos() + QPoint(x - frame.left(), y - frame.top()));
            m_picker->calendarWidget()->setFocus(Qt::PopupFocusReason);
            m_dateAtOpen = m_picker->date();
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
            m_picker->setDate(m_dateAtOpen);
        }
        return false;
    }

private:
    QDateEdit* m_picker;
    QDate m_dateAtOpen;
};

// Creates a calendar-only date picker in the locale's short date format. The typing blocker goes
// on the edit and on its children, which receive the keys; the calendar's popup window gets the
// screen-keeping filter. Both filters are owned by the edit.
QDateEdit* makeDateEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    auto* blocker = new TypingBlocker(edit);
    edit->installEventFilter(blocker);
    // Only children present at this moment get the blocker.
    for (QObject* child : edit->children()) {
        child->installEventFilter(blocker);
    }
    edit->calendarWidget()->window()->installEventFilter(new CalendarOnScreen(edit, edit));
    return edit;
}

// Refilling a chooser is no change of the user's: it rebuilds no report.
void fillChoice(QComboBox* box, const QStringList& items)
{
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(items);
    // With more than one item the first is selected. With one item or none, nothing is selected
    // and the current text is empty; showSummary and ReportGotoControlButtonClick select index 0
    // later when they find it empty.
    box->setCurrentIndex(items.size() > 1 ? 0 : -1);
}

} // namespace

// The model is parented to the sheet and shared by the registrations page and the archive loading
// code below.
ReportsSheet::ReportsSheet(Connection& connection, Progress& progress, ScalesList& scales,
                           QWidget* parent)
    : QWidget(parent), m_connection(connection), m_progress(progress), m_scales(scales),
      m_registrations(new RegistrationsModel(connection, this))
{
    setObjectName(QStringLiteral("ReportsSheet"));

    m_reportPageControl = new QTabWidget(this);
    m_reportPageControl->setObjectName(QStringLiteral("ReportPageControl"));
    m_reportPageControl->setTabPosition(QTabWidget::South);

    // The registrations page is tab 0, which Enter and ReportGotoRegsButtonClick select by index;
    // its grid is kept so load results can enable it.
    m_regsPage = new RegistrationsPage(connection, *m_registrations, m_reportPageControl);
    m_regsGrid = m_regsPage->grid();

    m_operatorPage = new SummaryReportPage(
        connection, SummaryReportPage::OperatorReport,
        {QStringLiteral("ReportOperatorsSheet"), QStringLiteral("ReportByOperatorBox"),
         QStringLiteral("Отчет о работе оператора за указанный период"),
         QStringLiteral("ReportSelectOperatorBox"), QStringLiteral("Выбрать оператора:"),
         QStringLiteral("ReportOperatorGrid"), QStringLiteral("reportOperators"),
         QStringLiteral("packCode"), QStringLiteral("Код товара"), QStringLiteral("packName"),
         QStringLiteral("Наименование товара"), QStringLiteral("Отчет по операторам"),
         QStringLiteral("Оператор: ")},
        m_reportPageControl);
    m_goodsPage = new SummaryReportPage(
        connection, SummaryReportPage::GoodsReport,
        {QStringLiteral("ReportGoodsSheet"), QStringLiteral("ReportByGoodsBox"),
         QStringLiteral("Отчет по товару за указанный период"),
         QStringLiteral("ReportSelectGoodsBox"), QStringLiteral("Выбрать товар:"),
         QStringLiteral("ReportGoodsGrid"), QStringLiteral("reportGoods"),
         QStringLiteral("operatorCode"), QStringLiteral("Код оператора"),
         QStringLiteral("operatorName"), QStringLiteral("ФИО оператора"),
         QStringLiteral("Отчет по товарам"), QStringLiteral("Товар: ")},
        m_reportPageControl);
    m_reportPageControl->addTab(m_regsPage, QStringLiteral("Общий отчет"));
    m_reportPageControl->addTab(m_operatorPage, QStringLiteral("Отчет по операторам"));
    m_reportPageControl->addTab(m_goodsPage, QStringLiteral("Отчет по товарам"));
    m_controlPage = new FillControlPage(connection, progress, m_reportPageControl);
    m_reportPageControl->addTab(m_controlPage, QStringLiteral("Контроль фасовки"));
    // The fill-control page asks this source for its data. Outside an archive-summary period it
    // builds from the registrations table. Otherwise it reads the period's day summaries from the
    // archive and builds from those. m_dataFolder and m_period are read when the page calls, not
    // when the source is set.
    m_controlPage->setSource([this](const TableList& goods, const TableList& operators,
                                    const QString& chooserText, Progress& jobProgress) {
        if (!m_period.fromSummaries()) {
            return BuildFillControl(m_connection, goods, operators, chooserText, jobProgress);
        }
        // A period loaded from the archive is counted there, as its reports are.
        Archive archive(m_connection, m_dataFolder);
        std::vector<DaySummary::Row> rows;
        QString note;
        FillControlResult result;
        // Only the Outcome part is filled here; a failed or cancelled read returns that result
        // without building anything.
        static_cast<Outcome&>(result) =
            archive.summaries(m_period.query(), true, jobProgress, &rows, &note);
        return !result.ok() || result.cancelled
                   ? result
                   : BuildArchiveFillControl(m_connection, rows, m_period.query(), goods, operators,
                                             chooserText, jobProgress);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(buildScalesFrame());
    // The page control takes all spare height; the frame above and the buttons below keep their
    // own heights.
    layout->addWidget(m_reportPageControl, 1);
    layout->addWidget(buildButtonsPanel());

    connect(m_downloadButton, &QToolButton::clicked, this,
            &ReportsSheet::DownloadReportButtonClick);
    connect(m_gotoRegsButton, &QToolButton::clicked, this,
            &ReportsSheet::ReportGotoRegsButtonClick);
    connect(m_saveToExcelButton, &QToolButton::clicked, this,
            &ReportsSheet::ReportSaveToExcelButtonClick);
    connect(m_saveToJsonButton, &QToolButton::clicked, this,
            &ReportsSheet::ReportSaveToJsonButtonClick);
    connect(m_gotoOperatorsButton, &QToolButton::clicked, this,
            &ReportsSheet::ReportGotoOperatorsButtonClick);
    connect(m_gotoGoodsButton, &QToolButton::clicked, this,
            &ReportsSheet::ReportGotoGoodsButtonClick);
    connect(m_gotoControlButton, &QToolButton::clicked, this,
            &ReportsSheet::ReportGotoControlButtonClick);
    connect(m_saveToPdfButton, &QToolButton::clicked, this,
            &ReportsSheet::ReportSaveToPdfButtonClick);
    // Chooser changes rebuild their report; fillChoice blocks these signals while it refills.
    connect(m_controlPage->chooser(), &QComboBox::currentTextChanged, this,
            &ReportsSheet::ReportSelectControlBoxChange);
    connect(m_operatorPage->chooser(), &QComboBox::currentTextChanged, this,
            &ReportsSheet::ReportSelectOperatorBoxChange);
    connect(m_goodsPage->chooser(), &QComboBox::currentTextChanged, this,
            &ReportsSheet::ReportSelectGoodsBoxChange);
}

// The grid shows the shared ScalesList model, with the online column drawn by OnlineIconDelegate,
// which the grid owns. The frame's height is fixed at 190 so the pages below get the rest.
QWidget* ReportsSheet::buildScalesFrame()
{
    auto* frame = new QGroupBox(QStringLiteral("Выбрать весы"), this);
    frame->setObjectName(QStringLiteral("ReportScalesSelectBox"));
    frame->setFixedHeight(190);
    m_selectGrid = new GridView(QStringLiteral("ReportScalesSelectGrid"), frame);
    m_selectGrid->setModel(&m_scales);
    m_selectGrid->setItemDelegateForColumn(ScalesList::IsOnlineColumn,
                                           new OnlineIconDelegate(m_selectGrid));
    // Columns of the shared registry list: the download's tick, online, name, code,
    // connection and the last download; the rest hidden.
    m_selectGrid->setColumnWidths({{40, true, true},
                                   {40, true},
                                   {40, true},
                                   {150},
                                   {40},
                                   {100},
                                   {64, false, true},
                                   {120},
                                   {64, false, true},
                                   {64, false, true}});

    auto* period = new QWidget(frame);
    period->setFixedWidth(240);
    auto* startLabel = new QLabel(QStringLiteral("Начало периода"), period);
    auto* endLabel = new QLabel(QStringLiteral("Конец периода"), period);
    m_startDateEdit = makeDateEdit(period, QStringLiteral("ReportScalesStartDateEdit"));
    m_endDateEdit = makeDateEdit(period, QStringLiteral("ReportScalesEndDateEdit"));
    // Each label's buddy is its picker, so the label's mnemonic focuses the picker.
    startLabel->setBuddy(m_startDateEdit);
    endLabel->setBuddy(m_endDateEdit);
    m_downloadButton = makeToolButton(
        period, QStringLiteral("DownloadReportButton"), QStringLiteral("Выгрузить из весов"),
        QStringLiteral("Выгрузить данные для отчетов из весов"), Images::SmallDownload, true);
    // The source widget switches between downloading from units and loading from the archive; its
    // sourceChanged signal retexts the download button through showSource.
    m_source = new ArchiveSource(m_connection, period);
    connect(m_source, &ArchiveSource::sourceChanged, this, &ReportsSheet::showSource);
    auto* periodLayout = new QVBoxLayout(period);
    periodLayout->setContentsMargins(4, 0, 0, 0);
    periodLayout->addWidget(startLabel);
    periodLayout->addWidget(m_startDateEdit);
    periodLayout->addWidget(endLabel);
    periodLayout->addWidget(m_endDateEdit);
    periodLayout->addStretch();
    periodLayout->addWidget(m_source);
    periodLayout->addWidget(m_downloadButton);

    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(4, 4, 4, 4);
    frameLayout->addWidget(m_selectGrid, 1);
    frameLayout->addWidget(period);
    return frame;
}

QWidget* ReportsSheet::buildButtonsPanel()
{
    m_buttonsPanel = new QWidget(this);
    m_buttonsPanel->setObjectName(QStringLiteral("ReportRegsSheetButtonsPanel"));
    m_saveToExcelButton =
        makeToolButton(m_buttonsPanel, QStringLiteral("ReportSaveToExcelButton"),
                       QStringLiteral("Сохранить в файл Excel"),
                       QStringLiteral("Сохранить отчет в файл Excel"), Images::SmallExcel, false);
    m_saveToJsonButton =
        makeToolButton(m_buttonsPanel, QStringLiteral("ReportSaveToJsonButton"),
                       QStringLiteral("Сохранить в файл JSON"),
                       QStringLiteral("Сохранить отчет в файл JSON"), Images::SmallJson, false);
    // The fill-control view is saved as PDF where the others are saved as JSON.
    m_saveToPdfButton = makeToolButton(m_buttonsPanel, QStringLiteral("ReportSaveToPdfButton"),
                                       QStringLiteral("Сохранить в файл PDF"),
                                       QStringLiteral("Сохранить отчет с графиками в файл PDF"),
                                       Images::SmallSave, false);
    // Hidden at start; showSaveButtons shows JSON or PDF depending on what the shown page offers.
    m_saveToPdfButton->hide();
    // Each navigation button reads as its page's file names begin.
    m_gotoRegsButton = makeToolButton(
        m_buttonsPanel, QStringLiteral("ReportGotoRegsButton"), m_regsPage->stem(),
        QStringLiteral("Полный отчет по всем взвешиваниям"), Images::SmallList, false);
    m_gotoGoodsButton =
        makeToolButton(m_buttonsPanel, QStringLiteral("ReportGotoGoodsButton"), m_goodsPage->stem(),
                       QStringLiteral("Отчет по товарам"), Images::SmallList, false);
    m_gotoOperatorsButton = makeToolButton(
        m_buttonsPanel, QStringLiteral("ReportGotoOperatorsButton"), m_operatorPage->stem(),
        QStringLiteral("Отчет по операторам"), Images::SmallList, false);
    m_gotoControlButton = makeToolButton(
        m_buttonsPanel, QStringLiteral("ReportGotoControlButton"), m_controlPage->stem(),
        QStringLiteral("Контроль фасовки по среднему: номинал, отклонения, заключение"),
        Images::SmallList, false);
    // Exclusive: checking one navigation button unchecks the others. All four start disabled until
    // showLoadedRegistrations finds registrations.
    m_navigation = new QButtonGroup(this);
    m_navigation->setExclusive(true);
    for (QToolButton* button :
         {m_gotoRegsButton, m_gotoGoodsButton, m_gotoOperatorsButton, m_gotoControlButton}) {
        button->setCheckable(true);
        button->setEnabled(false);
        m_navigation->addButton(button);
    }
    m_gotoRegsButton->setChecked(true);
    m_saveToExcelButton->setEnabled(false);
    m_saveToJsonButton->setEnabled(false);
    // Seven captions do not fit on one line beside their pictures at the smallest window
    // size: pictures go above the captions, and no button is squeezed below its caption.
    for (QToolButton* button :
         {m_saveToExcelButton, m_saveToJsonButton, m_saveToPdfButton, m_gotoRegsButton,
          m_gotoGoodsButton, m_gotoOperatorsButton, m_gotoControlButton}) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }

    auto* layout = new QHBoxLayout(m_buttonsPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_saveToExcelButton);
    layout->addWidget(m_saveToJsonButton);
    layout->addWidget(m_saveToPdfButton);
    layout->addStretch();
    layout->addWidget(m_gotoRegsButton);
    layout->addWidget(m_gotoGoodsButton);
    layout->addWidget(m_gotoOperatorsButton);
    layout->addWidget(m_gotoControlButton);
    // The whole panel stays disabled until Enter or a load finds registrations.
    m_buttonsPanel->setEnabled(false);
    return m_buttonsPanel;
}

// Both dates start at today.
void ReportsSheet::SetFirstState()
{
    m_startDateEdit->setDate(QDate::currentDate());
    m_endDateEdit->setDate(QDate::currentDate());
    // Only the program switches between the report sheets.
    m_reportPageControl->tabBar()->hide();
}

// A period left pending in the archive counts as having registrations even though reportTable
// holds none of it.
bool ReportsSheet::hasRegistrations() const
{
    return m_period.pending() ||
           m_connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable")) > 0;
}

ReportPage* ReportsSheet::shownPage() const
{
    // Each page is a QWidget that also derives from ReportPage, as RegistrationsPage does, so the
    // tab's widget is cast across to that base.
    return dynamic_cast<ReportPage*>(m_reportPageControl->currentWidget());
}

QString ReportsSheet::helpPage() const
{
    // Only the fill-control page has its own help page.
    return m_reportPageControl->currentWidget() == m_controlPage
               ? QStringLiteral("fill-control.html")
               : QStringLiteral("reports.html");
}

// Returns to the registrations page and rechecks its navigation button. Source controls are
// updated, and the panel and both save buttons are enabled only when registrations exist; the
// navigation buttons keep whatever state the last load left.
void ReportsSheet::Enter()
{
    m_reportPageControl->setCurrentIndex(0);
    showSaveButtons();
    m_gotoRegsButton->setChecked(true);
    updateSourceControls();
    const bool registrations = hasRegistrations();
    for (QWidget* control : {m_buttonsPanel, static_cast<QWidget*>(m_saveToExcelButton),
                             static_cast<QWidget*>(m_saveToJsonButton)}) {
        control->setEnabled(registrations);
    }
}

void ReportsSheet::setGoodsChoice(const QStringList& items)
{
    fillChoice(m_goodsPage->chooser(), items);
}

// The operator summary and the fill-control page are given the same operator list.
void ReportsSheet::setOperatorChoice(const QStringList& items)
{
    fillChoice(m_operatorPage->chooser(), items);
    fillChoice(m_controlPage->chooser(), items);
}

// The Excel button is always shown; JSON and PDF follow what the shown page offers.
void ReportsSheet::showSaveButtons()
{
    const ReportPage* page = shownPage();
    m_saveToJsonButton->setVisible(page->offers(ReportPage::Json));
    m_saveToPdfButton->setVisible(page->offers(ReportPage::Pdf));
}

// The last folder saved into wins. Without one it uses Documents if that folder exists, otherwise
// the home folder.
QString ReportsSheet::saveFolder() const
{
    if (!m_lastSaveFolder.isEmpty()) {
        return m_lastSaveFolder;
    }
    // Not the program's working folder, which a user neither chose nor looks in.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// The button's text, then " за период: ", then both pickers' texts joined by " - ", in the
// pickers' short date format.
QString ReportsSheet::periodCaption(const QToolButton* button) const
{
    return button->text() + QStringLiteral(" за период: ") + m_startDateEdit->text() +
           QStringLiteral(" - ") + m_endDateEdit->text();
}

// A pending archive period is first opened as pages, so the row check below sees its rows; the
// grid and both save buttons follow whether registrations exist.
void ReportsSheet::ReportGotoRegsButtonClick()
{
    showPendingList();
    const bool registrations = hasRegistrations();
    for (QWidget* control :
         {static_cast<QWidget*>(m_regsGrid), static_cast<QWidget*>(m_saveToExcelButton),
          static_cast<QWidget*>(m_saveToJsonButton)}) {
        control->setEnabled(registrations);
    }
    m_reportPageControl->setCurrentIndex(0);
    showSaveButtons();
}

// Kept for the Archive objects made for each job, and passed to the source widget.
void ReportsSheet::setDataFolder(const QString& folder)
{
    m_dataFolder = folder;
    m_source->setDataFolder(folder);
}

// Worked example: with no units and the unit source chosen, the grid, pickers and download button
// are all disabled. Choosing the archive source enables the pickers and the button, while the grid
// stays disabled.
void ReportsSheet::updateSourceControls()
{
    // The archive needs no unit: an office computer may only read the plant's archive.
    const bool units = m_scales.rowCount() > 0;
    const bool canLoad = units || m_source->fromArchive();
    m_selectGrid->setEnabled(units);
    for (QWidget* control :
         {static_cast<QWidget*>(m_downloadButton), static_cast<QWidget*>(m_startDateEdit),
          static_cast<QWidget*>(m_endDateEdit)}) {
        control->setEnabled(canLoad);
    }
}

void ReportsSheet::showSource(bool fromArchive)
{
    updateSourceControls();
    m_downloadButton->setText(fromArchive ? QStringLiteral("Загрузить из архива")
                                          : QStringLiteral("Выгрузить из весов"));
    m_downloadButton->setToolTip(fromArchive
                                     ? QStringLiteral("Загрузить регистрации за период из архива")
                                     : QStringLiteral("Выгрузить данные для отчетов из весов"));
}

// m_period.load either fills reportTable for the period or leaves it pending for paged reading.
// The pages are unlocked before showLoadedRegistrations switches views and builds reports.
void ReportsSheet::loadFromArchive()
{
    JobScope job(m_progress, this, JobScope::PagesLocked);
    QString note;
    Archive archive(m_connection, m_dataFolder);
    showArchiveLoad(
        job,
        m_period.load(archive, m_startDateEdit->date(), m_endDateEdit->date(), m_progress, &note),
        note);
    job.unlockPages();
    showLoadedRegistrations();
}

// Reports the load's outcome and any note. The model is set back to reportTable (no pages) and
// refreshed, and the grid is enabled only when it has rows.
void ReportsSheet::showArchiveLoad(JobScope& job, const ArchiveLoadResult& loaded,
                                   const QString& note)
{
    job.report(loaded, QStringLiteral("Ошибка загрузки из архива"),
               QStringLiteral("Загрузка из архива остановлена; список регистраций пуст."));
    if (!note.isEmpty()) {
        m_progress.ShowNote(note);
    }
    m_registrations->setPages(nullptr);
    m_registrations->refresh();
    m_regsGrid->setEnabled(m_registrations->rowCount() > 0);
}

// Copies a pending archive period into the registrations table; without one it does nothing. A
// stopped copy leaves the period pending, and SaveReportToFile checks for exactly that afterwards.
void ReportsSheet::copyPendingList()
{
    if (!m_period.pending()) {
        return;
    }
    JobScope job(m_progress, this, JobScope::PagesLocked);
    QString note;
    Archive archive(m_connection, m_dataFolder);
    showArchiveLoad(job, m_period.copyPending(archive, m_progress, &note), note);
}

void ReportsSheet::showPendingList()
{
    // Nothing to do without a pending period, or when the model already reads its pages.
    if (!m_period.pending() || m_registrations->paged()) {
        return;
    }
    // Read from the archive a screen at a time: a month's list shows at once.
    JobScope job(m_progress, this, JobScope::PagesLocked);
    Archive archive(m_connection, m_dataFolder);
    Outcome opened;
    // The archive's page reader goes to the model, and the open's outcome is reported through the
    // same job.
    m_registrations->setPages(archive.pages(m_period.query(), m_progress, &opened));
    job.report(opened, QStringLiteral("Ошибка загрузки из архива"),
               QStringLiteral("Загрузка из архива остановлена; список регистраций пуст."));
    m_registrations->refresh();
    m_regsGrid->setEnabled(m_registrations->rowCount() > 0);
}

// With the archive source chosen this is an archive load. Otherwise it checks the ticked units: a
// negative count carries an error message, and zero means none ticked; both stop before any job
// starts.
void ReportsSheet::DownloadReportButtonClick()
{
    if (m_source->fromArchive()) {
        loadFromArchive();
        return;
    }
    QString error;
    const qint64 ticked = Download::CountTickedScales(m_connection, &error);
    if (ticked < 0) {
        MessageBox::critical(this, QStringLiteral("Ошибка"), error);
        return;
    }
    if (ticked == 0) {
        MessageBox::critical(
            this, QStringLiteral("Ошибка"),
            QStringLiteral("Ни одни весы не выбраны. Выберите весы и повторите попытку."));
        return;
    }
    JobScope job(m_progress, this, JobScope::PagesLocked);
    const ImportJob::Result result = ImportJob(m_connection, m_scales, m_progress, m_dataFolder)
                                         .run(m_startDateEdit->date(), m_endDateEdit->date());
    // Stopped in the download: the list stays what it was; the units that answered show it
    // in the grid.
    job.report(result.download, QStringLiteral("Ошибка выгрузки регистраций"),
               QStringLiteral("Выгрузка из весов остановлена; список регистраций не изменён."));
    // A cancelled download leaves the period and the list untouched and skips showing a load.
    if (result.download.cancelled) {
        return;
    }
    // A fresh download replaces any archive period, so the reports read reportTable again.
    m_period.forget();
    m_registrations->setPages(nullptr);
    job.report(result.archive, QStringLiteral("Ошибка архива"));
    if (!result.waitingNote.isEmpty()) {
        m_progress.ShowNote(result.waitingNote);
    }
    // The model is refreshed before the import's outcome is reported, so the grid is current when
    // any message shows.
    m_registrations->refresh();
    job.report(result.import, QStringLiteral("Ошибка загрузки регистраций"),
               QStringLiteral("Загрузка регистраций остановлена; список регистраций пуст."));
    job.report(result.unreadable, QStringLiteral("Ошибка загрузки регистраций"));
    // Rows enable the grid here; an empty result leaves it as it was.
    if (m_registrations->rowCount() > 0) {
        m_regsGrid->setEnabled(true);
    }
    // The summary appears only after a full, successful import. It starts with the waiting note,
    // if any, followed by the stored count (grouped by locale through %L1), the units that
    // answered and the number of units.
    if (result.import.ok() && !result.import.cancelled) {
        const ScalesList::Tally tally = m_scales.tally();
        const qint64 stored =
            m_connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable"));
        // Registrations waiting for the server come first: that is what the user must act on.
        const QString waiting =
            result.waitingNote.isEmpty() ? QString() : result.waitingNote + QLatin1Char(' ');
        job.reportDone(waiting +
                       tally.line(QStringLiteral("Выгружено регистраций: %L1 из %2 из %3 весов")
                                      .arg(stored)
                                      .arg(tally.answered())
                                      .arg(tally.units)));
    }
    job.unlockPages();
    showLoadedRegistrations();
}

// The registrations frame is always retitled with the period. Navigation opens only when
// registrations exist. A pending period opens its operator report, which is built from archive
// summaries; otherwise the full list opens.
void ReportsSheet::showLoadedRegistrations()
{
    m_regsPage->box()->setTitle(periodCaption(m_gotoRegsButton));
    if (hasRegistrations()) {
        // Every view of the registrations can be reached from every other.
        m_gotoRegsButton->setEnabled(true);
        m_gotoOperatorsButton->setEnabled(true);
        m_gotoGoodsButton->setEnabled(true);
        m_gotoControlButton->setEnabled(true);
        m_buttonsPanel->setEnabled(true);
    }
    // A period left in the archive opens on its operator report, which needs no copy.
    if (m_period.pending()) {
        m_gotoOperatorsButton->setChecked(true);
        ReportGotoOperatorsButtonClick();
        return;
    }
    m_gotoRegsButton->setChecked(true);
    ReportGotoRegsButtonClick();
}

// The catalogues are only pointed to; summaries are not built until both are set.
void ReportsSheet::setCatalogues(const TableList* goods, const TableList* operators)
{
    m_goods = goods;
    m_operators = operators;
    m_operatorPage->setChooserCatalogue(operators);
    m_goodsPage->setChooserCatalogue(goods);
    m_controlPage->setCatalogues(goods, operators);
}

// Reads the chooser's text and picks the report role from the page. For an archive-summary period
// it asks m_period to build from the archive, otherwise it builds from the registrations table.
// The list, footer, coverage, grid, save buttons and title are updated before the outcome is
// reported, so any message shows over a current page.
void ReportsSheet::buildSummary(SummaryReportPage* page, QToolButton* navigationButton)
{
    if (!m_goods || !m_operators) {
        return;
    }
    const QString chooserText = page->chooser()->currentText();
    const JobScope job(m_progress, this);
    const ReportRole role = page == m_operatorPage ? ReportRole::Operator : ReportRole::Goods;
    const SummaryReportResult result = [&] {
        if (m_period.fromSummaries()) {
            Archive archive(m_connection, m_dataFolder);
            return m_period.report(archive, role, *m_goods, *m_operators, chooserText, m_progress);
        }
        return role == ReportRole::Operator
                   ? BuildOperatorReport(m_connection, *m_goods, *m_operators, chooserText,
                                         m_progress)
                   : BuildGoodsReport(m_connection, *m_goods, *m_operators, chooserText,
                                      m_progress);
    }();
    page->list().refresh();
    page->setFooter(result.totalLabel, result.totalWeight, result.totalQuantity, result.totalHours);
    page->setCoverage(result.coverage);
    const bool rows = page->list().rowCount() > 0;
    for (QWidget* control :
         {static_cast<QWidget*>(page->grid()), static_cast<QWidget*>(m_saveToExcelButton),
          static_cast<QWidget*>(m_saveToJsonButton)}) {
        control->setEnabled(rows);
    }
    page->box()->setTitle(periodCaption(navigationButton));
    job.report(result, QStringLiteral("Ошибка формирования отчета"),
               QStringLiteral("Построение отчета остановлено; отчет пуст."));
}

void ReportsSheet::showSummary(SummaryReportPage* page, QToolButton* navigationButton)
{
    // An empty chooser (left empty by fillChoice with a single item) is set to its first item with
    // signals blocked, so the report is built once, below.
    if (page->chooser()->currentText().isEmpty()) {
        const QSignalBlocker blocker(page->chooser());
        page->chooser()->setCurrentIndex(0);
    }
    buildSummary(page, navigationButton);
    m_reportPageControl->setCurrentWidget(page);
    showSaveButtons();
}

void ReportsSheet::ReportGotoControlButtonClick()
{
    // As in showSummary: an empty chooser gets its first item without firing a rebuild.
    if (m_controlPage->chooser()->currentText().isEmpty()) {
        const QSignalBlocker blocker(m_controlPage->chooser());
        m_controlPage->chooser()->setCurrentIndex(0);
    }
    buildControl();
    m_reportPageControl->setCurrentWidget(m_controlPage);
    showSaveButtons();
}

void ReportsSheet::ReportSelectControlBoxChange()
{
    buildControl();
}

void ReportsSheet::buildControl()
{
    // Build reports whether the view has rows; that enables Excel and PDF saving. JSON is left
    // alone.
    const bool rows = m_controlPage->Build(periodCaption(m_gotoControlButton));
    m_saveToExcelButton->setEnabled(rows);
    m_saveToPdfButton->setEnabled(rows);
}

void ReportsSheet::ReportGotoOperatorsButtonClick()
{
    showSummary(m_operatorPage, m_gotoOperatorsButton);
}

void ReportsSheet::ReportGotoGoodsButtonClick()
{
    showSummary(m_goodsPage, m_gotoGoodsButton);
}

void ReportsSheet::ReportSelectOperatorBoxChange()
{
    buildSummary(m_operatorPage, m_gotoOperatorsButton);
}

void ReportsSheet::ReportSelectGoodsBoxChange()
{
    buildSummary(m_goodsPage, m_gotoGoodsButton);
}

// Nothing happens when the shown page does not offer this format.
void ReportsSheet::SaveReportToFile(ReportPage::Format format)
{
    ReportPage* page = shownPage();
    if (!page->offers(format)) {
        return;
    }
    // The list of a long period is read from the archive a screen at a time; its JSON is
    // written as it is read, its workbook (a sheet holds at most a million rows) from the
    // registrations copied first.
    if (page == m_regsPage && m_registrations->paged() && format == ReportPage::Excel) {
        // A stopped copy keeps the period pending; the paged list is reopened and nothing is
        // saved.
        copyPendingList();
        if (m_period.pending()) {
            showPendingList(); // the copy was stopped: the list goes on as it was
            return;
        }
    }
    // One dialog request for each format: its title, extension and filter caption.
    const FileDialog::SaveRequest request =
        format == ReportPage::Excel
            ? FileDialog::SaveRequest{QStringLiteral("Сохранить файл Excel"), QString(),
                                      QStringLiteral("xlsx"),
                                      QStringLiteral("Файл в формате Excel"), QString()}
        : format == ReportPage::Json
            ? FileDialog::SaveRequest{QStringLiteral("Сохранить файл JSON"), QString(),
                                      QStringLiteral("json"), QStringLiteral("Файл в формате JSON"),
                                      QString()}
            : FileDialog::SaveRequest{QStringLiteral("Сохранить файл PDF"), QString(),
                                      QStringLiteral("pdf"), QStringLiteral("Файл в формате PDF"),
                                      QString()};
    // The chosen request is copied so that the proposed name, made from the page's stem and both
    // dates, and the folder can be added.
    FileDialog::SaveRequest withName = request;
    withName.proposedName =
        ExportNaming::ProposedName(page->stem(), m_startDateEdit->date(), m_endDateEdit->date());
    withName.folder = saveFolder();
    const QString path = FileDialog::getSaveFileName(this, withName);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) {
        return;
    }
    // The next report is proposed where this one went.
    m_lastSaveFolder = QFileInfo(path).absolutePath();
    // No second export can start while a file is written; the PDF is drawn at once.
    JobScope job(m_progress, this,
                 format == ReportPage::Pdf ? JobScope::PagesOpen : JobScope::PagesLocked);
    const WorkbookResult written = page->save(format, path, m_progress);
    job.unlockPages();
    // Every workbook says what it cut, and where the full texts can go instead when a page
    // has such a place.
    if (written.ok() && written.cutCells > 0) {
        MessageBox::information(
            this, QStringLiteral("Отчет сохранен"),
            QStringLiteral("Файл \"%1\" сохранен. Ячейка Excel вмещает не более %2 символов: "
                           "тексты длиннее сохранены обрезанными. Число таких ячеек: %3.")
                    .arg(QDir::toNativeSeparators(path))
                    .arg(WorkbookLimits::kCellCharacters)
                    .arg(written.cutCells) +
                (page->offers(ReportPage::Json)
                     ? QStringLiteral(" Полные тексты сохраняются в файл JSON.")
                     : QString()));
    }
    job.report(written, QStringLiteral("Ошибка сохранения отчета"),
               QStringLiteral("Сохранение отчета остановлено; файл \"%1\" не изменён.")
                   .arg(QDir::toNativeSeparators(path)));
    // The saved message follows only a save that succeeded and was not stopped.
    if (written.ok() && !written.cancelled) {
        job.reportSaved(path);
    }
}
