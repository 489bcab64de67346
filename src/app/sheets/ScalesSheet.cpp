/*
 * Lists the registered scales in a grid backed by ScalesList and runs every operation on them:
 * search, manual add, rename, delete, status refresh, automatic collection and uploading the goods
 * and operators catalogues. Long jobs run under a JobScope that locks the pages. They show their
 * progress in the green operation label and the Progress display, then report their outcome
 * through the job. updateForRowCount ties the row-dependent controls and the empty-list background
 * to whether the model has rows, and each handler that can change the list calls it at the end.
 * setUploadSources has to be called before an upload, because without both catalogues the upload
 * refuses to start.
 */
#include "app/sheets/ScalesSheet.h"

#include "app/AddScalesDialog.h"
#include "app/BusyAnimation.h"
#include "app/CollectionDialog.h"
#include "app/JobScope.h"
#include "app/MessageBox.h"
#include "app/RenameScalesDialog.h"
#include "app/sheets/GridView.h"
#include "app/sheets/OnlineIconDelegate.h"
#include "app/sheets/ToolButtons.h"
#include "exchange/Upload.h"
#include "scales/ScalesList.h"
#include "scales/ScalesMerge.h"
#include "scales/StatusRefresh.h"
#include "storage/Progress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// How long a refresh may take before the progress display shows.
constexpr int kQuietRefreshMs = 300;
} // namespace

// Builds the menu panel above the grid and connects each button to its handler; the grid shows the
// shared ScalesList model directly, so changes made by the dialogs and jobs appear without
// copying.
ScalesSheet::ScalesSheet(Connection& connection, Progress& progress, ScalesList& scales,
                         BusyAnimation& animation, QWidget* parent)
    : QWidget(parent), m_connection(connection), m_progress(progress), m_scales(scales),
      m_animation(animation)
{
    setObjectName(QStringLiteral("ScalesSheet"));

    auto* menuPanel = new QWidget(this);
    menuPanel->setObjectName(QStringLiteral("ScalesMenuPanel"));
    menuPanel->setFixedHeight(34);
    m_searchButton =
        makeToolButton(menuPanel, QStringLiteral("SearchScalesButton"), QStringLiteral("Найти"),
                       QStringLiteral("Найти весы"), Images::SmallSearch, true);
    m_deleteButton =
        makeToolButton(menuPanel, QStringLiteral("DeleteScalesButton"), QStringLiteral("Удалить"),
                       QStringLiteral("Удалить выбранные весы"), Images::SmallDelete, false);
    m_refreshButton =
        makeToolButton(menuPanel, QStringLiteral("RefreshScalesButton"), QStringLiteral("Обновить"),
                       QStringLiteral("Обновить информацию о весах"), Images::SmallRefresh, false);
    m_addButton = makeToolButton(
        menuPanel, QStringLiteral("AddScalesButton"), QStringLiteral("Добавить вручную…"),
        QStringLiteral("Добавить весы по адресу, если поиск их не находит (другая подсеть)"),
        Images::SmallAdd, false);
    m_renameButton = makeToolButton(
        menuPanel, QStringLiteral("RenameScalesButton"), QStringLiteral("Переименовать…"),
        QStringLiteral("Переименовать выбранные весы (F2)"), Images::SmallList, false);
    m_collectionButton = makeToolButton(
        menuPanel, QStringLiteral("CollectionButton"), QStringLiteral("Сбор данных…"),
        QStringLiteral("Автоматический сбор регистраций с весов в архив"), Images::SmallDownload,
        false);
    m_operationLabel = new QLabel(menuPanel);
    m_operationLabel->setObjectName(QStringLiteral("OperationLabel"));
    m_operationLabel->setAlignment(Qt::AlignCenter);
    m_operationLabel->setAutoFillBackground(true);
    QPalette paleGreen = m_operationLabel->palette();
    paleGreen.setColor(QPalette::Window, QColor(204, 255, 204));
    // The label speaks while the pages are locked: its text keeps the enabled colours.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Window}) {
        paleGreen.setColor(QPalette::Disabled, role, paleGreen.color(QPalette::Active, role));
    }
    m_operationLabel->setPalette(paleGreen);
    QFont bold = m_operationLabel->font();
    bold.setBold(true);
    m_operationLabel->setFont(bold);
    // Hidden until an operation gives it a text, and hidden again when that operation ends.
    m_operationLabel->hide();
    // A fixed gap before the save button; SetScalesControlsEnabled hides and shows the gap
    // together with the button.
    m_saveSpacer = new QWidget(menuPanel);
    m_saveSpacer->setObjectName(QStringLiteral("SaveToScalesSpacer"));
    m_saveSpacer->setFixedWidth(8);
    m_saveButton = makeToolButton(
        menuPanel, QStringLiteral("SaveToScalesButton"), QStringLiteral("Загрузить в весы"),
        QStringLiteral("Выгрузить товары и операторов в весы"), Images::SmallUpload, true);
    auto* menuLayout = new QHBoxLayout(menuPanel);
    menuLayout->setContentsMargins(2, 2, 2, 2);
    menuLayout->addWidget(m_searchButton);
    menuLayout->addWidget(m_deleteButton);
    menuLayout->addWidget(m_refreshButton);
    menuLayout->addWidget(m_addButton);
    menuLayout->addWidget(m_renameButton);
    menuLayout->addWidget(m_collectionButton);
    // The label takes the free width between the left-hand buttons and the stretch, which keeps
    // the save button at the right edge.
    menuLayout->addWidget(m_operationLabel, 1);
    menuLayout->addStretch();
    menuLayout->addWidget(m_saveSpacer);
    menuLayout->addWidget(m_saveButton);

    m_grid = new GridView(QStringLiteral("ScalesGrid"), this);
    m_grid->setModel(&m_scales);
    // Only the online column gets its own delegate; the other columns draw their text as the model
    // gives it.
    m_grid->setItemDelegateForColumn(ScalesList::IsOnlineColumn, new OnlineIconDelegate(m_grid));
    m_grid->setColumnWidths({{40, true},
                             {40, true, true},
                             {40, true},
                             {150},
                             {64},
                             {64},
                             {120},
                             {64, false, true},
                             {64, false, true},
                             {64, false, true}});
    // The picture is shown only while the list is empty, as switched by updateForRowCount.
    m_grid->setBackgroundPicture(&Images::emptyScalesBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(menuPanel);
    layout->addWidget(m_grid, 1);

    connect(m_searchButton, &QToolButton::clicked, this, &ScalesSheet::SearchScalesButtonClick);
    connect(m_deleteButton, &QToolButton::clicked, this, &ScalesSheet::DeleteScalesButtonClick);
    connect(m_refreshButton, &QToolButton::clicked, this, &ScalesSheet::RefreshScalesButtonClick);
    connect(m_saveButton, &QToolButton::clicked, this, &ScalesSheet::SaveToScalesButtonClick);
    connect(m_addButton, &QToolButton::clicked, this, &ScalesSheet::AddScalesButtonClick);
    connect(m_renameButton, &QToolButton::clicked, this, &ScalesSheet::RenameScalesButtonClick);
    connect(m_collectionButton, &QToolButton::clicked, this, &ScalesSheet::CollectionButtonClick);
    // F2 renames, as it does in a file manager; the grid itself edits nothing in place.
    m_grid->installEventFilter(this);
}

// On failure the model's refresh leaves its message in error, and the controls are left as they
// were for the caller to deal with.
bool ScalesSheet::OpenList(QString* error)
{
    if (!m_scales.refresh(error)) {
        return false;
    }
    updateForRowCount();
    return true;
}

bool ScalesSheet::hasRows() const
{
    return m_scales.rowCount() > 0;
}

// Lighter than updateForRowCount: only the save button and the grid follow the row count, and the
// viewport is repainted so the cells show the model's current state.
void ScalesSheet::Enter()
{
    m_saveButton->setEnabled(hasRows());
    m_grid->setEnabled(hasRows());
    m_grid->viewport()->update();
}

// With no rows, the grid, delete, refresh, save and rename controls are disabled and the
// background is shown; search, add and collection are left untouched so a first unit can still be
// found or added.
void ScalesSheet::updateForRowCount()
{
    const bool rows = hasRows();
    for (QWidget* control :
         {static_cast<QWidget*>(m_grid), static_cast<QWidget*>(m_deleteButton),
          static_cast<QWidget*>(m_refreshButton), static_cast<QWidget*>(m_saveButton),
          static_cast<QWidget*>(m_renameButton)}) {
        control->setEnabled(rows);
    }
    m_grid->setBackgroundVisible(!rows);
}

// Used around the search. The save button and its spacer are hidden rather than disabled. Turning
// the controls back on enables all of them whatever the row count, so the caller has to follow
// with updateForRowCount.
void ScalesSheet::SetScalesControlsEnabled(bool on)
{
    for (QWidget* control :
         {static_cast<QWidget*>(m_searchButton), static_cast<QWidget*>(m_deleteButton),
          static_cast<QWidget*>(m_refreshButton), static_cast<QWidget*>(m_grid),
          static_cast<QWidget*>(m_addButton), static_cast<QWidget*>(m_renameButton),
          static_cast<QWidget*>(m_collectionButton)}) {
        control->setEnabled(on);
    }
    m_saveButton->setVisible(on);
    m_saveSpacer->setVisible(on);
}

// Two or more selected rows delete the whole selection; otherwise only the current row goes, even
// if a different single row is selected. With three rows selected the question reads "Удалить
// выбранные 3 весы?".
void ScalesSheet::DeleteScalesButtonClick()
{
    const QList<int> selected = m_grid->selectedRowNumbers();
    const int current = m_grid->currentRowNumber();
    QString question;
    if (selected.size() >= 2) {
        question = QStringLiteral("Удалить выбранные %1 весы?").arg(selected.size());
    } else {
        question = QStringLiteral("Удалить весы?\r\n\r\nПодключение: ") +
                   m_scales.text(current, QStringLiteral("connection")) +
                   QStringLiteral("\r\nНаименование: ") +
                   m_scales.text(current, QStringLiteral("name"));
    }
    const auto answer =
        MessageBox::question(this, QStringLiteral("Удаление весов из списка"), question);
    // hasRows keeps a confirmed delete from reading ids when the list is already empty.
    if (answer == QMessageBox::Yes && hasRows()) {
        QList<qint64> ids;
        if (selected.size() >= 2) {
            for (int row : selected) {
                ids << m_scales.id(row);
            }
        } else {
            ids << m_scales.id(current);
        }
        QString error;
        if (!m_scales.removeIds(ids, &error)) {
            MessageBox::critical(this, QStringLiteral("Ошибка базы данных"), error);
        }
    }
    // Runs whatever the answer or the outcome, so the controls match what the model now holds; the
    // cursor then returns to the first row.
    updateForRowCount();
    if (hasRows()) {
        m_grid->clearSelection();
        m_grid->setCurrentRowNumber(0);
        m_grid->setFocus();
    }
}

void ScalesSheet::AddScalesButtonClick()
{
    // The dialog writes the new unit into the model itself; on acceptance the sheet only selects
    // the row it reports as added.
    AddScalesDialog dialog(m_scales, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    updateForRowCount();
    m_grid->clearSelection();
    m_grid->selectRow(dialog.addedRow());
    m_grid->setFocus();
}

bool ScalesSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Only a plain F2 is taken and consumed; F2 with any modifier, and every other event, pass on
    // to the grid.
    if (watched == m_grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2 &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        RenameScalesButtonClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ScalesSheet::RenameScalesButtonClick()
{
    const int row = m_grid->currentRowNumber();
    // The rename button's enabled state doubles as the gate, so F2 does nothing while the list is
    // empty or a search has the controls locked.
    if (row < 0 || !m_renameButton->isEnabled()) {
        return;
    }
    RenameScalesDialog dialog(m_scales, row, this);
    dialog.exec();
}

void ScalesSheet::RefreshScalesButtonClick()
{
    RefreshScalesStatus(m_grid);
}

void ScalesSheet::CollectionButtonClick()
{
    CollectionDialog dialog(m_connection, m_scales, m_dataFolder, this);
    dialog.exec();
}

// grid is where the busy animation is drawn, and a null grid means no animation. The current unit
// is remembered by its connection text and looked up again afterwards, so the cursor stays on the
// same unit even if its row number changes.
void ScalesSheet::RefreshScalesStatus(QWidget* grid, RefreshLine line)
{
    JobScope job(m_progress, this, JobScope::PagesLocked);
    m_operationLabel->setText(QStringLiteral("Проверка связи с весами..."));
    m_operationLabel->show();
    if (grid) {
        m_animation.startOver(grid);
    }
    const QString current = m_scales.text(m_grid->currentRowNumber(), QStringLiteral("connection"));
    // The progress display, with its "Отмена", comes only when some unit keeps the refresh
    // waiting: a quick one on every sheet entry would only make it flicker.
    bool shown = false;
    // Kept up to date by the callback so that a progress display shown late starts where the
    // refresh already is: if it appears after 4 of 10 units have answered, the bar begins at 4 of
    // 10.
    int answered = 0;
    QTimer showLater;
    showLater.setSingleShot(true);
    connect(&showLater, &QTimer::timeout, this, [&] {
        m_progress.BeginProgress(m_scales.rowCount(), QStringLiteral("Проверка связи с весами..."));
        m_progress.AdvanceProgress(answered);
        shown = true;
    });
    // The timer can only fire while events are processed during RefreshAll. It is stopped before
    // the locals it captures by reference go out of scope.
    showLater.start(kQuietRefreshMs);
    // The label and the animation are painted before the units are asked: a refresh of units
    // that all answer at once never gets to the runner's own event loop.
    QCoreApplication::processEvents();

    const StatusRefresh::Result result =
        StatusRefresh::RefreshAll(m_scales, m_progress, [&](int done, int total) {
            answered = done;
            m_operationLabel->setText(
                QStringLiteral("Проверка связи: %1 из %2").arg(done).arg(total));
            if (shown) {
                m_progress.AdvanceProgress(done);
            }
        });

    showLater.stop();
    // EndProgress is called only when the timer actually opened the progress display.
    if (shown) {
        m_progress.EndProgress();
    }
    m_grid->setCurrentRowNumber(m_scales.rowOfConnection(current));
    m_operationLabel->hide();
    m_animation.stopAndHide();
    job.unlockPages();
    job.report(result, QStringLiteral("Ошибка базы данных"),
               QStringLiteral("Проверка связи остановлена; весы, не успевшие ответить, сохранили "
                              "прежнее состояние."));
    // The summary line is said only when asked for, and only after a refresh that finished without
    // cancellation or error and over a non-empty list.
    if (line == SayLine && !result.cancelled && result.error.isEmpty() && hasRows()) {
        const ScalesList::Tally tally = m_scales.tally();
        job.reportDone(tally.line(QStringLiteral("Опрошено весов: %1, в сети: %2")
                                      .arg(tally.units)
                                      .arg(tally.answered())));
    }
}

namespace {
// Lets the window process its events for a short while without spinning the processor.
void processEventsFor(int milliseconds)
{
    // The local loop returns when its single-shot timer fires; until then the window keeps
    // handling input, including the progress display's cancel.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

// Three search runs in a row, each on a new thread sharing one SearchState. A run ends when its
// thread clears NeedToSearch or the user cancels, and the bar steps once per run. Found units pile
// up in the state across the runs, so the same unit can appear in it more than once.
void ScalesSheet::SearchScalesButtonClick()
{
    JobScope job(m_progress, this, JobScope::PagesLocked);
    SetScalesControlsEnabled(false);
    m_animation.startOver(m_grid);
    SearchState state;
    m_operationLabel->show();
    constexpr int kRuns = 3;
    m_progress.BeginProgress(kRuns, QStringLiteral("Поиск весов..."));
    for (int run = 0; run < kRuns && !m_progress.Cancelled(); ++run) {
        // Set again before every run because the previous run cleared it; the release store pairs
        // with the acquire loads in the wait loop.
        state.NeedToSearch.store(true, std::memory_order_release);
        TScalesThread thread(state, m_searchSettings);
        thread.start();
        // The search threads hand their results over through the state and clear the flag
        // last; the window waits for that while it answers and shows what is being scanned.
        while (state.NeedToSearch.load(std::memory_order_acquire) && !m_progress.Cancelled()) {
            m_operationLabel->setText(state.scanningText());
            processEventsFor(20);
        }
        // Called on every exit from the wait, including a cancellation in the middle of a run.
        thread.stop();
        m_progress.StepProgress();
    }
    m_progress.EndProgress();
    m_operationLabel->clear();
    m_operationLabel->hide();

    // A stopped search adds nothing: the registry stays as it was.
    Outcome searched;
    searched.cancelled = m_progress.Cancelled();
    // New units are counted as the growth of the model across the merge. With 5 rows before and 4
    // distinct units found, 2 of them new, the list ends with 7 rows and the line reads "Найдено
    // весов: 4, из них новых: 2".
    const int rowsBefore = m_scales.rowCount();
    if (!searched.cancelled) {
        ScalesMerge::MergeFound(m_scales, state.FoundScalesList, state.FoundScalesIdList,
                                &searched.error);
    }
    job.report(searched, QStringLiteral("Ошибка базы данных"),
               QStringLiteral("Поиск весов остановлен; список весов не изменён."));
    if (searched.ok() && !searched.cancelled) {
        // Every run hears the same units again: a unit counts once.
        const auto found = static_cast<int>(
            QSet<QString>(state.FoundScalesList.cbegin(), state.FoundScalesList.cend()).size());
        job.reportDone(found == 0
                           ? QStringLiteral("Весы не найдены. Проверьте, что весы включены и в "
                                            "одной сети с компьютером, или добавьте их вручную.")
                           : QStringLiteral("Найдено весов: %1, из них новых: %2")
                                 .arg(found)
                                 .arg(m_scales.rowCount() - rowsBefore));
    }
    // Re-enabling comes before updateForRowCount so that the row-dependent controls end up
    // following the row count.
    SetScalesControlsEnabled(true);
    updateForRowCount();
    if (hasRows()) {
        m_grid->clearSelection();
        m_grid->setCurrentRowNumber(0);
        m_grid->setFocus();
    }
    m_animation.stopAndHide();
}

// Stored as given. The catalogues are read by SaveToScalesButtonClick, and the folder is used by
// both the upload and the collection dialog.
void ScalesSheet::setUploadSources(const TableList* goods, const TableList* operators,
                                   const QString& dataFolder)
{
    m_goods = goods;
    m_operators = operators;
    m_dataFolder = dataFolder;
}

// Checks run in order: an empty list, then a failed count query (a negative count), then no
// selected units or catalogues not set. The last two share one message. Only then are the pages
// locked and the upload started.
void ScalesSheet::SaveToScalesButtonClick()
{
    if (!hasRows()) {
        MessageBox::critical(
            this, QStringLiteral("Ошибка выгрузки в весы"),
            QStringLiteral("Список весов пуст. Добавьте весы в список для загрузки и "
                           "выгрузки данных."));
        return;
    }
    QString countError;
    const qint64 selected = Upload::CountSelectedScales(m_connection, &countError);
    if (selected < 0) {
        MessageBox::critical(this, QStringLiteral("Ошибка"), countError);
        return;
    }
    if (selected == 0 || !m_goods || !m_operators) {
        MessageBox::critical(
            this, QStringLiteral("Ошибка"),
            QStringLiteral("Ни одни весы не выбраны. Выберите весы и повторите попытку."));
        return;
    }
    JobScope job(m_progress, this, JobScope::PagesLocked);
    m_operationLabel->setText(QStringLiteral("Загрузка данных в весы..."));
    m_operationLabel->show();
    m_saveButton->setEnabled(false);
    const QString current = m_scales.text(m_grid->currentRowNumber(), QStringLiteral("connection"));
    // Both passes share one bar of twice the selected count: with 3 units selected it has 6 steps,
    // the goods to each unit first, then the operators. The callback passes its position as a
    // count done, not as a step.
    m_progress.BeginProgress(static_cast<int>(2 * selected),
                             QStringLiteral("Загрузка данных в весы..."));
    // Both passes count on one bar: the goods to every unit, then the operators.
    const Upload::Result result =
        Upload(m_connection, m_scales, *m_goods, *m_operators, m_progress, m_dataFolder)
            .UploadCatalogues([this](int done, int total) {
                m_operationLabel->setText(
                    QStringLiteral("Загрузка данных в весы: %1 из %2").arg(done).arg(total));
                m_progress.AdvanceProgress(done);
            });
    m_progress.EndProgress();
    job.unlockPages();
    job.report(result, QStringLiteral("Ошибка выгрузки в весы"),
               QStringLiteral("Загрузка в весы остановлена; весы, до которых она не дошла, "
                              "сохранили прежнее состояние."));
    // The recording of the results is reported separately, under the database error title, after
    // the upload's own outcome.
    job.report(result.recorded, QStringLiteral("Ошибка базы данных"));
    if (!result.cancelled && result.error.isEmpty()) {
        const ScalesList::Tally tally = m_scales.tally();
        job.reportDone(tally.line(
            QStringLiteral("Загружено в %1 из %2 весов").arg(tally.answered()).arg(tally.units)));
    }

    // The cursor goes back to the unit it was on, found by connection, and the save button comes
    // back whatever the outcome.
    m_grid->setCurrentRowNumber(m_scales.rowOfConnection(current));
    m_saveButton->setEnabled(true);
    m_operationLabel->hide();
}
