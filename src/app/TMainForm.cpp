/*
 * The main window. It builds four sheets in a SidePageControl above a status line, then at
 * start-up locates and claims the data folder, prepares the log, schema and connection, opens the
 * catalogues and empties the report tables. The first start-up failure stops that sequence and is
 * held back until the window is shown. It also serves running jobs: BeginJob and EndJob nest
 * through m_jobDepth, CancelJob raises m_cancelRequested, and the progress calls go to the
 * ProgressPanel. Closing during a job waits until the outermost job has ended, and FormClose saves
 * the layout and releases the folder exactly once.
 */
#include "app/TMainForm.h"

#include "app/BusyAnimation.h"
#include "app/CollectionWarning.h"
#include "app/FolderClaim.h"
#include "app/HelpCommand.h"
#include "app/Images.h"
#include "app/LayoutMemory.h"
#include "app/MessageBox.h"
#include "app/ProgressPanel.h"
#include "app/SideTabBar.h"
#include "app/Version.h"
#include "app/WindowPlacement.h"
#include "app/sheets/GoodsSheet.h"
#include "app/sheets/OperatorsSheet.h"
#include "app/sheets/ReportsSheet.h"
#include "app/sheets/ScalesSheet.h"
#include "scales/ScalesList.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"
#include "storage/FolderLock.h"
#include "storage/Log.h"

#include <QStatusBar>

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QLineEdit>
#include <QResizeEvent>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {
// The background of the page control and of each of the four sheets.
const QColor kCream(255, 251, 240);
// Added to the window's height, so the page control keeps its 561 pixels.
constexpr int kStatusLineHeight = 20;
} // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TMainForm"));
    buildWindow();
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The destructor runs FormClose only when no close event has already done it.
    if (!m_closed) {
        FormClose();
    }
}

QString TMainForm::versionText()
{
    // The four version macros joined with dots, as "major.minor.patch.tweak".
    return QStringLiteral("%1.%2.%3.%4")
        .arg(KVARNEL_VERSION_MAJOR)
        .arg(KVARNEL_VERSION_MINOR)
        .arg(KVARNEL_VERSION_PATCH)
        .arg(KVARNEL_VERSION_TWEAK);
}

void TMainForm::buildWindow()
{
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // The page control keeps the designed 1008 x 561 client area; the status line goes below it.
    resize(1008, 561 + kStatusLineHeight);
    setMinimumSize(1008, 561 + kStatusLineHeight);

    m_pageControl = new SidePageControl(this);
    m_pageControl->setObjectName(QStringLiteral("PageControl"));
    QPalette cream = m_pageControl->palette();
    cream.setColor(QPalette::Window, kCream);
    m_pageControl->setPalette(cream);
    m_pageControl->setAutoFillBackground(true);

    // The registry is one list that the scales sheet and the report workspace share.
    m_scalesList = new ScalesList(m_connection, this);
    // The animation is created before ScalesSheet, which receives it by reference.
    m_animation = new BusyAnimation(this);
    m_scalesSheet =
        new ScalesSheet(m_connection, *this, *m_scalesList, *m_animation, m_pageControl);
    m_reportsSheet = new ReportsSheet(m_connection, *this, *m_scalesList, m_pageControl);
    m_goodsSheet = new GoodsSheet(m_connection, *this, m_pageControl);
    m_operatorsSheet = new OperatorsSheet(m_connection, *this, m_pageControl);
    // Tab order and index: Scales 0, Reports 1, Goods 2, Operators 3.
    m_pageControl->addTab(m_scalesSheet, QIcon(Images::large(Images::LargeScales)),
                          QStringLiteral("Весы"));
    m_pageControl->addTab(m_reportsSheet, QIcon(Images::large(Images::LargeReports)),
                          QStringLiteral("Отчеты"));
    m_pageControl->addTab(m_goodsSheet, QIcon(Images::large(Images::LargeGoods)),
                          QStringLiteral("Товары"));
    m_pageControl->addTab(m_operatorsSheet, QIcon(Images::large(Images::LargeOperators)),
                          QStringLiteral("Операторы"));
    // Each sheet fills its own background with the same cream as the page control.
    for (QWidget* sheet :
         {static_cast<QWidget*>(m_scalesSheet), static_cast<QWidget*>(m_reportsSheet),
          static_cast<QWidget*>(m_goodsSheet), static_cast<QWidget*>(m_operatorsSheet)}) {
        sheet->setPalette(cream);
        sheet->setAutoFillBackground(true);
    }
    // Designed with the Reports sheet current; the start-up always changes it.
    m_pageControl->setCurrentWidget(m_reportsSheet);

    // Notes that need no box (a start-up compaction that could not run, for instance).
    m_statusLine = new QStatusBar(this);
    m_statusLine->setObjectName(QStringLiteral("StatusLine"));
    m_statusLine->setSizeGripEnabled(false);
    m_statusLine->setFixedHeight(kStatusLineHeight);
    // The folder button sits at the right of the status line and stays hidden until ShowFileNote.
    // Clicking it opens m_savedFolder through the desktop's file handler.
    m_openFolderButton = new QToolButton(m_statusLine);
    m_openFolderButton->setObjectName(QStringLiteral("OpenFolderButton"));
    m_openFolderButton->setText(QStringLiteral("Открыть папку"));
    m_openFolderButton->setAutoRaise(true);
    m_openFolderButton->setFixedHeight(kStatusLineHeight - 2);
    m_openFolderButton->hide();
    m_statusLine->addPermanentWidget(m_openFolderButton);
    connect(m_openFolderButton, &QToolButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_savedFolder)); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pageControl);
    layout->addWidget(m_statusLine);

    // Not part of the layout: resizeEvent places it over the foot of the tab strip, at the size of
    // one tab.
    m_helpPanel = new QFrame(this);
    m_helpPanel->setObjectName(QStringLiteral("HelpPanel"));
    m_helpPanel->setFixedSize(73, 80);
    m_helpButton = new QToolButton(m_helpPanel);
    m_helpButton->setObjectName(QStringLiteral("HelpButton"));
    m_helpButton->setText(QStringLiteral("Справка"));
    m_helpButton->setIcon(QIcon(Images::large(Images::LargeHelp)));
    m_helpButton->setIconSize(QSize(50, 50));
    m_helpButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_helpButton->setAutoRaise(true);
    QFont bold = m_helpButton->font();
    bold.setBold(true);
    m_helpButton->setFont(bold);
    m_helpButton->setGeometry(0, 0, 73, 80);
    connect(m_helpButton, &QToolButton::clicked, this, &TMainForm::HelpButtonClick);

    // Also outside the layout: begin() places it from the page control's geometry.
    m_progressPanel = new ProgressPanel(this);
    connect(m_progressPanel, &ProgressPanel::cancelRequested, this, &TMainForm::CancelJob);
    // Esc anywhere in the window calls CancelJob, which does nothing when no job runs.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &TMainForm::CancelJob);
    addSheetKeys();

    // This is connected after the Reports sheet was made current above, so that change ran no
    // sheet entry.
    connect(m_pageControl, &QTabWidget::currentChanged, this, &TMainForm::PageControlPageChange);
    connect(m_goodsSheet, &GoodsSheet::reportChoiceChanged, m_reportsSheet,
            &ReportsSheet::setGoodsChoice);
    connect(m_operatorsSheet, &OperatorsSheet::reportChoiceChanged, m_reportsSheet,
            &ReportsSheet::setOperatorChoice);

    // Window placement is restored first, then the layout inside it.
    WindowPlacement::restore(*this);
    // After the sheets have given their grids the planned widths: the user's replace them.
    LayoutMemory::restore(*this);
}

// Each step needs the ones before it. A failure returns at once, with its message stored for
// showEvent, and leaves the later steps undone.
void TMainForm::FormCreate()
{
    m_animation->stopAndHide();
    setWindowTitle(QStringLiteral("ТОВЛИН: Кварнель (v") + versionText() + QLatin1Char(')'));
    QString folderError;
    m_dataFolder = DataFolder::locate(&folderError);
    // The sheets receive the folder and catalogues before the claim, so they have them even when
    // start-up stops there.
    m_scalesSheet->setUploadSources(&m_goodsSheet->list(), &m_operatorsSheet->list(), m_dataFolder);
    m_reportsSheet->setDataFolder(m_dataFolder);
    m_reportsSheet->setCatalogues(&m_goodsSheet->list(), &m_operatorsSheet->list());
    // claimDataFolder returns false only when the user chose to quit.
    if (!claimDataFolder()) {
        return;
    }

    // One error string is reused by each of the following steps.
    QString error;
    // A folder another console holds is only read: its log, schema and tables are that one's.
    if (!m_readOnly && !Log::startEmpty(m_dataFolder, &error)) {
        // A folder that could not be created is the cause worth naming.
        return showStartupError(folderError.isEmpty() ? error : folderError);
    }
    // The database file is created before the schema step and before the connection opens it.
    DataFolder::createPrivateFile(m_dataFolder + QString::fromLatin1(Connection::kFileName));
    // In read-only mode the schema is not checked: a result marked as opened lets start-up go on.
    const SchemaResult schema = m_readOnly ? SchemaResult{true, {}, 0} : EnsureSchema(m_dataFolder);
    if (!schema.opened) {
        return showStartupError(schema.openError);
    }
    QString vacuumError;
    // A failed compaction is reported separately in vacuumError and does not stop start-up.
    if (!m_connection.open(m_dataFolder, &error, &vacuumError)) {
        return showStartupError(error);
    }
    if (!vacuumError.isEmpty()) {
        showVacuumNote(vacuumError);
    }
    // Evaluation stops at the first list that fails, so its error is the one shown and the later
    // lists stay unopened.
    if (!m_goodsSheet->OpenList(&error) || !m_operatorsSheet->OpenList(&error) ||
        !m_scalesSheet->OpenList(&error)) {
        return showStartupError(error);
    }
    // Changing the sheet runs the sheet entry for it.
    m_pageControl->setCurrentWidget(m_scalesSheet->hasRows()
                                        ? static_cast<QWidget*>(m_goodsSheet)
                                        : static_cast<QWidget*>(m_scalesSheet));
    // The page is changed before this, so the sheet entry runs with the connection open. A
    // read-only console leaves the report tables alone.
    if (!m_readOnly && !emptyReportTables(&error)) {
        return showStartupError(error);
    }
    // These run only once the report tables are empty and every list is open.
    m_reportsSheet->SetFirstState();
    m_goodsSheet->FillReportGoodsChoice();
    m_operatorsSheet->FillReportOperatorChoice();
    showCollectionWarning();
}

// Stale units are shown joined by "; " on the line and one per line in its tooltip.
void TMainForm::showCollectionWarning()
{
    // On the status line, not in a box: the console is usable, the units wait to be looked at.
    const QStringList stale =
        CollectionWarning::staleUnits(m_connection, m_dataFolder, QDateTime::currentDateTimeUtc());
    if (!stale.isEmpty()) {
        showLine(stale.join(QStringLiteral("; ")), stale.join(QLatin1Char('\n')));
    }
}

// The lock is kept for the window's whole life and released last in FormClose.
bool TMainForm::claimDataFolder()
{
    m_folderLock = std::make_unique<FolderLock>(m_dataFolder, FolderLock::Role::Console);
    switch (FolderClaim::claim(this, *m_folderLock, m_dataFolder)) {
    case FolderClaim::Mode::Own: return true;
    // Quitting marks the start as declined and stops FormCreate.
    case FolderClaim::Mode::Quit: m_startDeclined = true; return false;
    case FolderClaim::Mode::ReadOnly: break;
    }
    // Read-only mode makes the connection read-only and adds " (только чтение)" to the title.
    m_readOnly = true;
    m_connection.setReadOnly(true);
    setWindowTitle(windowTitle() + QStringLiteral(" (только чтение)"));
    return true;
}

// Only the fixed names listed here reach the SQL text. The first failure stops the loop, and
// tables already emptied stay empty.
bool TMainForm::emptyReportTables(QString* error)
{
    // Registrations and reports never survive a restart.
    for (const char* table : {"reportTable", "reportScales", "reportOperators", "reportGoods"}) {
        if (!m_connection.exec(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table),
                               error)) {
            return false;
        }
    }
    return true;
}

// Only the message is stored. The caller returns right after, so the first failure is the only
// one.
void TMainForm::showStartupError(const QString& error)
{
    // Shown over the window once it is on the screen, not alone on an empty desktop.
    m_startupError = error;
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_startupError.isEmpty()) {
        // The box is queued, so it opens only after the show event has been handled. The message
        // is taken out before the box opens, so it is shown only once.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QString error = std::exchange(m_startupError, QString());
                MessageBox::critical(this, QStringLiteral("Ошибка"), error);
            },
            Qt::QueuedConnection);
    }
}

// The status line gets the note with each blank-line pair turned into a space, while the tooltip
// keeps the full text.
void TMainForm::showVacuumNote(const QString& error)
{
    // Not fatal: the catalogues stay within reach and emptying the report tables frees room.
    const QString note =
        QStringLiteral(
            "Сжатие базы данных при запуске не выполнено; работа продолжается как обычно. ") +
        error;
    showLine(QString(note).replace(QStringLiteral("\r\n\r\n"), QStringLiteral(" ")), note);
}

void TMainForm::FormClose()
{
    // Set first, so the destructor and any later close event skip the work.
    m_closed = true;
    WindowPlacement::save(*this);
    LayoutMemory::save(*this);
    // Pending edits are posted only while a connection is open to take them.
    if (m_connection.isOpen()) {
        m_goodsSheet->PostPending();
        m_scalesSheet->PostPending();
    }
    m_connection.close();
    // The folder is released only after the connection is closed.
    m_folderLock.reset();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A job runs on this very call stack: it is stopped, and the window closes once it has.
    if (m_jobDepth > 0) {
        // The event is refused. EndJob queues close() once the outermost job ends, which comes
        // back here with no job running.
        m_closeAfterJob = true;
        CancelJob();
        event->ignore();
        return;
    }
    if (!m_closed) {
        FormClose();
    }
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The help panel belongs to the tab strip: it keeps its distance to the page control's foot.
    m_helpPanel->move(1, height() - kStatusLineHeight - 6 - m_helpPanel->height());
    m_helpPanel->raise();
    // The progress panel keeps its distances to the right and bottom edges.
    if (event->oldSize().isValid()) {
        const QSize delta = event->size() - event->oldSize();
        m_progressPanel->move(m_progressPanel->pos() + QPoint(delta.width(), delta.height()));
    }
}

void TMainForm::PageControlPageChange()
{
    // Nothing happens until start-up has opened the connection.
    if (!m_connection.isOpen()) {
        return;
    }
    // Pending edits on the sheet being left are stored before any sheet is entered. The operators
    // sheet has no entry step here.
    m_goodsSheet->PostPending();
    m_scalesSheet->PostPending();
    QWidget* current = m_pageControl->currentWidget();
    if (current == m_goodsSheet) {
        m_goodsSheet->Enter();
    } else if (current == m_reportsSheet) {
        m_reportsSheet->Enter();
        // The Quiet form is used for a page change, and the plain form for F5.
        m_scalesSheet->RefreshScalesStatus(m_reportsSheet->selectGrid(), ScalesSheet::Quiet);
    } else if (current == m_scalesSheet) {
        m_scalesSheet->Enter();
        m_scalesSheet->RefreshScalesStatus(m_scalesSheet->grid(), ScalesSheet::Quiet);
    }
}

void TMainForm::HelpButtonClick()
{
    HelpCommand::open(this);
}

void TMainForm::addSheetKeys()
{
    // These keys work anywhere in the window, like Esc.
    const std::pair<QKeySequence, void (TMainForm::*)()> keys[] = {
        {QKeySequence(Qt::Key_F1), &TMainForm::ShowHelpPage},
        {QKeySequence(Qt::Key_F5), &TMainForm::RefreshShownSheet},
        {QKeySequence(Qt::CTRL | Qt::Key_F), &TMainForm::FocusSearchField},
    };
    for (const auto& [sequence, command] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, command);
    }
}

QString TMainForm::helpPage() const
{
    QWidget* current = m_pageControl->currentWidget();
    if (current == m_scalesSheet) {
        return QStringLiteral("scales.html");
    }
    if (current == m_reportsSheet) {
        return m_reportsSheet->helpPage();
    }
    if (current == m_goodsSheet) {
        return QStringLiteral("goods.html");
    }
    // Any other page has no help page of its own and gets an empty name.
    return current == m_operatorsSheet ? QStringLiteral("operators.html") : QString();
}

void TMainForm::ShowHelpPage()
{
    HelpCommand::open(this, helpPage());
}

void TMainForm::RefreshShownSheet()
{
    // The catalogues are this console's own and always current: only the units' status can
    // be out of date.
    if (m_jobDepth > 0 || !m_connection.isOpen()) {
        return;
    }
    QWidget* current = m_pageControl->currentWidget();
    if (current == m_scalesSheet) {
        m_scalesSheet->RefreshScalesStatus(m_scalesSheet->grid());
    } else if (current == m_reportsSheet) {
        m_scalesSheet->RefreshScalesStatus(m_reportsSheet->selectGrid());
    }
}

void TMainForm::FocusSearchField()
{
    // Ctrl+F acts only on the goods sheet, and only while its search field is enabled.
    if (m_pageControl->currentWidget() == m_goodsSheet &&
        m_goodsSheet->searchField()->isEnabled()) {
        m_goodsSheet->searchField()->setFocus(Qt::ShortcutFocusReason);
        m_goodsSheet->searchField()->selectAll();
    }
}

void TMainForm::LockPages(bool lock)
{
    // Disabling the page control disables the tabs as well as the pages.
    m_pageControl->setEnabled(!lock);
}

void TMainForm::BeginProgress(int total, const QString& caption)
{
    // The geometry is in the window's coordinates, which are also the panel's since the window is
    // its parent.
    m_progressPanel->begin(total, caption, m_pageControl->geometry());
}

void TMainForm::StepProgress()
{
    m_progressPanel->step();
}

void TMainForm::AdvanceProgress(int completed)
{
    m_progressPanel->advanceTo(completed);
}

void TMainForm::KeepAnswering()
{
    m_progressPanel->keepAnswering();
}

void TMainForm::EndProgress()
{
    m_progressPanel->end();
}

void TMainForm::BeginJob()
{
    // Only the outermost job clears the stop request and offers "Отмена", so nested jobs share one
    // request.
    if (m_jobDepth++ == 0) {
        m_cancelRequested = false;
        m_progressPanel->setCancellable(true);
    }
}

void TMainForm::EndJob()
{
    // Only the outermost EndJob hides the button or closes the window.
    if (--m_jobDepth > 0) {
        return;
    }
    m_progressPanel->setCancellable(false);
    if (m_closeAfterJob) {
        // The close is queued, so the job's call stack unwinds before closeEvent runs again.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    }
}

void TMainForm::CancelJob()
{
    // A second request while the first is pending, and any request with no job running, is
    // ignored. Stopping is left to the running job.
    if (m_jobDepth > 0 && !m_cancelRequested) {
        m_cancelRequested = true;
        m_progressPanel->showStopping();
    }
}

void TMainForm::ShowNote(const QString& note)
{
    // Line breaks become spaces on the status line, while the tooltip keeps the original text.
    showLine(QString(note).replace(QStringLiteral("\r\n"), QStringLiteral(" ")), note);
}

void TMainForm::ShowFileNote(const QString& note, const QString& folder)
{
    // ShowNote comes first because showLine hides the button, which is then shown again for this
    // file.
    ShowNote(note);
    m_savedFolder = folder;
    m_openFolderButton->setToolTip(folder);
    m_openFolderButton->show();
}

void TMainForm::showLine(const QString& line, const QString& toolTip)
{
    // Every line speaks of its own job: the folder of an earlier one's file goes with it.
    m_openFolderButton->hide();
    m_statusLine->showMessage(line);
    m_statusLine->setToolTip(toolTip);
}
