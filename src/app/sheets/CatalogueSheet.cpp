/*
 * Builds the frame shared by the catalogue sheets: a tool bar, a grid whose model is the
 * TableList, and a hidden edit panel that subclasses fill. A subclass adds its fields with
 * addEditRow and then calls finishEditPanel once, which installs the panel's layout and the
 * Enter/Esc handling on the fields that exist at that moment. openEditPanel shows the panel over
 * the grid and records a mode that the subclass reads back; closeEditPanel or showSaved hide it
 * again. Deleting asks first, removes rows through the list, then updates the controls through the
 * overridable afterDeletion and sends the report choices again.
 */
#include "app/sheets/CatalogueSheet.h"

#include "app/Images.h"
#include "app/MessageBox.h"
#include "app/sheets/EditPanelKeys.h"
#include "app/sheets/ToolButtons.h"
#include "storage/Connection.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

CatalogueSheet::CatalogueSheet(Connection& connection, Progress& progress, QWidget* parent,
                               const Names& names, const QList<TableList::Column>& columns,
                               const QList<GridView::ColumnWidth>& widths)
    : QWidget(parent), m_connection(connection), m_progress(progress),
      m_list(new TableList(connection, names.table, columns, this)), m_menuPanel(new QWidget(this)),
      m_grid(new GridView(names.grid, this)), m_editPanel(new QFrame(this)),
      m_editHeader(new QLabel(m_editPanel)), m_editLayout(new QGridLayout)
{
    setObjectName(names.sheet);

    m_menuPanel->setObjectName(names.menuPanel);
    m_menuPanel->setFixedHeight(34);
    m_addButton = makeToolButton(m_menuPanel, names.addButton, QStringLiteral("Добавить"),
                                 names.addHint, Images::SmallAdd, false);
    m_deleteButton = makeToolButton(m_menuPanel, names.deleteButton, QStringLiteral("Удалить"),
                                    names.deleteHint, Images::SmallDelete, false);
    auto* menuLayout = new QHBoxLayout(m_menuPanel);
    menuLayout->setContentsMargins(2, 2, 2, 2);
    menuLayout->addWidget(m_addButton);
    menuLayout->addWidget(m_deleteButton);
    menuLayout->addStretch();

    // The list itself is the grid's model, so the grid shows the list's rows and order as they
    // are.
    m_grid->setModel(m_list);
    m_grid->setColumnWidths(widths);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &CatalogueSheet::titleClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_menuPanel);
    layout->addWidget(m_grid, 1);

    m_editPanel->setObjectName(names.editPanel);
    m_editPanel->setFixedSize(names.editPanelSize);
    m_editPanel->setFrameShape(QFrame::Box);
    m_editPanel->setLineWidth(2);
    m_editPanel->setAutoFillBackground(true);
    QPalette cream = m_editPanel->palette();
    cream.setColor(QPalette::Window, QColor(255, 251, 240));
    m_editPanel->setPalette(cream);
    m_editHeader->setObjectName(names.editHeader);
    m_editHeader->setAlignment(Qt::AlignCenter);
    m_editHeader->setFixedHeight(24);
    m_editHeader->setAutoFillBackground(true);
    QPalette headerPalette = m_editHeader->palette();
    headerPalette.setColor(QPalette::Window, QColor(230, 222, 200));
    m_editHeader->setPalette(headerPalette);
    QFont bold = m_editHeader->font();
    bold.setBold(true);
    m_editHeader->setFont(bold);
    // The panel is a child of the sheet but is left out of the sheet's layout, so when
    // openEditPanel shows it, it floats over the grid.
    m_editPanel->hide();
}

bool CatalogueSheet::OpenList(QString* error)
{
    // If the refresh fails, the error the list filled in is returned and the grid and buttons stay
    // as they were.
    if (!m_list->refresh(error)) {
        return false;
    }
    // Only disables; a list with rows leaves the grid and the delete button in their current
    // state.
    if (!hasRows()) {
        m_grid->setEnabled(false);
        m_deleteButton->setEnabled(false);
    }
    return true;
}

void CatalogueSheet::titleClick(int column)
{
    // A click on a column with no field, or beyond the list given to setSortableColumns, is
    // ignored.
    if (column < 0 || column >= m_sortFields.size() || m_sortFields[column].isEmpty()) {
        return;
    }
    const QString field = m_sortFields[column];
    QHeaderView* header = m_grid->horizontalHeader();
    // A second click on the same title returns to the order of addition.
    if (m_list->order() == field) {
        m_list->setOrder(QString());
        header->setSortIndicatorShown(false);
    } else {
        // The order is always ascending; no descending order exists.
        m_list->setOrder(field);
        header->setSortIndicator(column, Qt::AscendingOrder);
        header->setSortIndicatorShown(true);
    }
}

void CatalogueSheet::deleteRows(const DeleteTexts& texts)
{
    const QList<int> selected = m_grid->selectedRowNumbers();
    const int count = static_cast<int>(selected.size());
    const int current = m_grid->currentRowNumber();
    QMessageBox::StandardButton answer;
    // With two or more selected rows the question gives only the count. With one or none it names
    // the current row's code and name, so an empty selection acts on the current row.
    if (count >= 2) {
        answer = MessageBox::question(this, texts.captionMany, texts.questionMany.arg(count));
    } else {
        answer = MessageBox::question(this, texts.caption,
                                      texts.questionOne + QStringLiteral("\r\n\r\nКод: ") +
                                          m_list->text(current, QStringLiteral("code")) +
                                          QStringLiteral("\r\nНаименование: ") +
                                          m_list->text(current, QStringLiteral("name")));
    }
    // hasRows keeps a "Yes" on an empty list from asking for the id of a row that does not exist.
    if (answer == QMessageBox::Yes && hasRows()) {
        QList<qint64> ids;
        if (count >= 2) {
            for (int row : selected) {
                ids << m_list->id(row);
            }
        } else {
            ids << m_list->id(current);
        }
        QString error;
        // A failed removal is reported, but the controls below are still brought up to date.
        if (!m_list->removeIds(ids, &error)) {
            showDatabaseError(error);
        }
    }
    // Runs whatever the answer was, so a "No" also clears the selection and returns to the first
    // row.
    afterDeletion(hasRows());
    fillReportChoice();
}

void CatalogueSheet::afterDeletion(bool rowsLeft)
{
    m_grid->setEnabled(rowsLeft);
    m_deleteButton->setEnabled(rowsLeft);
    if (rowsLeft) {
        m_grid->clearSelection();
        m_grid->setCurrentRowNumber(0);
        m_grid->viewport()->update();
        m_grid->setFocus();
    }
}

void CatalogueSheet::fillReportChoice()
{
    emit reportChoiceChanged(reportChoiceItems());
}

QLineEdit* CatalogueSheet::addEditRow(const QString& name, const QString& caption, bool below)
{
    auto* label = new QLabel(caption, m_editPanel);
    auto* edit = new QLineEdit(m_editPanel);
    edit->setObjectName(name);
    label->setBuddy(edit);
    // New rows go under the existing ones. A row beside takes one grid row, with the label in
    // column 0 and the field in column 1; a row below takes two grid rows, with the label above
    // the field and both spanning the two columns.
    const int row = m_editLayout->rowCount();
    if (below) {
        m_editLayout->addWidget(label, row, 0, 1, 2);
        m_editLayout->addWidget(edit, row + 1, 0, 1, 2);
    } else {
        m_editLayout->addWidget(label, row, 0);
        m_editLayout->addWidget(edit, row, 1);
    }
    return edit;
}

void CatalogueSheet::finishEditPanel(const QString& saveName, const QString& saveHint,
                                     const QString& cancelName)
{
    m_saveButton = makeToolButton(m_editPanel, saveName, QStringLiteral("Сохранить"), saveHint,
                                  Images::SmallSave, true);
    m_cancelButton =
        makeToolButton(m_editPanel, cancelName, QStringLiteral("Отменить"),
                       QStringLiteral("Выйти без сохранения"), Images::SmallCancel, false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(m_editPanel);
    layout->setContentsMargins(2, 2, 2, 4);
    layout->addWidget(m_editHeader);
    m_editLayout->setContentsMargins(8, 4, 8, 0);
    layout->addLayout(m_editLayout);
    layout->addStretch();
    layout->addLayout(buttons);

    auto* keys = new EditPanelKeys(m_saveButton, m_cancelButton, m_editPanel);
    // Only children that exist now are watched, including the save and cancel buttons, so rows
    // added after this call get no Enter or Esc handling.
    for (QWidget* field : m_editPanel->findChildren<QWidget*>()) {
        if (field->focusPolicy() != Qt::NoFocus) {
            keys->watch(field);
        }
    }
}

void CatalogueSheet::openEditPanel(int mode, const QString& header)
{
    // While the grid is disabled, clicks and keys cannot move its current row under the open
    // panel.
    m_grid->setEnabled(false);
    m_editMode = mode;
    m_editHeader->setText(header);
    // Centred on the grid's size, in the sheet's coordinates.
    m_editPanel->move(m_grid->width() / 2 - m_editPanel->width() / 2,
                      m_grid->height() / 2 - m_editPanel->height() / 2);
    // Example for the move above: a grid of 600×400 and a panel of 300×200 put the panel at (150,
    // 100) from the sheet's origin.
    m_editPanel->raise();
    m_editPanel->show();
}

void CatalogueSheet::closeEditPanel()
{
    m_editPanel->hide();
    // After a cancel the grid is enabled again only if rows remain; the delete button keeps its
    // state.
    m_grid->setEnabled(hasRows());
}

void CatalogueSheet::showSaved()
{
    m_editPanel->hide();
    // Unlike closeEditPanel, the grid and the delete button are enabled without checking hasRows.
    m_grid->setEnabled(true);
    m_deleteButton->setEnabled(true);
    m_grid->clearSelection();
    m_grid->setCurrentRowNumber(0);
    m_grid->setFocus();
}

void CatalogueSheet::showDatabaseError(const QString& error)
{
    MessageBox::critical(this, QStringLiteral("Ошибка базы данных"), error);
}
