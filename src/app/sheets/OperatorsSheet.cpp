/*
 * Sets up the operators catalogue sheet on top of CatalogueSheet: three grid columns and three
 * edit rows for code, name and PIN, each edit with a key filter, plus a toggle that shows or hides
 * the PIN. Add and double-click fill the edit panel and open it in mode 0 or 1. Save validates
 * through OperatorsCatalogue, saves, refreshes the list and refills the operator choice for
 * reports. m_editId carries the row's id from the double-click to the save, which uses it only in
 * mode 1. Delete passes its captions to deleteRows.
 */
#include "app/sheets/OperatorsSheet.h"

#include "app/Images.h"
#include "app/MessageBox.h"
#include "app/sheets/KeyFilter.h"
#include "catalogues/KeyFilters.h"
#include "catalogues/OperatorsCatalogue.h"

#include <QAction>
#include <QLineEdit>
#include <QToolButton>

namespace {

// Object names for the sheet's widgets and the edit panel's fixed size of 354 by 175, passed to
// CatalogueSheet by the constructor.
CatalogueSheet::Names operatorNames()
{
    CatalogueSheet::Names names;
    names.sheet = QStringLiteral("OperatorsSheet");
    names.table = QStringLiteral("operatorTable");
    names.menuPanel = QStringLiteral("OperatorsMenuPanel");
    names.grid = QStringLiteral("OperatorsGrid");
    names.addButton = QStringLiteral("AddOperatorButton");
    names.deleteButton = QStringLiteral("DeleteOperatorsButton");
    names.editPanel = QStringLiteral("OperatorEditPanel");
    names.editHeader = QStringLiteral("OperatorEditHeaderPanel");
    names.editPanelSize = QSize(354, 175);
    return names;
}

// Field key and caption for each grid column, in display order; only the PIN column sets the third
// value.
const QList<TableList::Column> kOperatorColumns = {
    {QStringLiteral("code"), QStringLiteral("Код")},
    {QStringLiteral("name"), QStringLiteral("ФИО оператора")},
    {QStringLiteral("pin"), QStringLiteral("PIN-код"), true},
};

} // namespace

// The width list pairs with kOperatorColumns in order: 60 for code, 300 for name and 100 for PIN.
OperatorsSheet::OperatorsSheet(Connection& connection, Progress& progress, QWidget* parent)
    : CatalogueSheet(connection, progress, parent, operatorNames(), kOperatorColumns,
                     {{60}, {300}, {100}})
{
    // The PIN column is left out of sorting.
    setSortableColumns({QStringLiteral("code"), QStringLiteral("name")});

    m_codeEdit = addEditRow(QStringLiteral("OperatorCodeEdit"), QStringLiteral("Код оператора"), false);
    m_nameEdit = addEditRow(QStringLiteral("OperatorNameEdit"), QStringLiteral("ФИО оператора"), true);
    m_pinEdit = addEditRow(QStringLiteral("OperatorPinEdit"), QStringLiteral("PIN-код оператора"), false);
    finishEditPanel(QStringLiteral("SaveOperatorButton"), QString(), QStringLiteral("CancelOperatorButton"));

    // The PIN starts masked. The trailing action is checkable, and its toggled signal switches the
    // echo mode between Password and Normal.
    m_pinEdit->setEchoMode(QLineEdit::Password);
    m_showPinAction = m_pinEdit->addAction(QIcon(Images::small(Images::SmallSearch)),
                                           QLineEdit::TrailingPosition);
    m_showPinAction->setObjectName(QStringLiteral("OperatorPinShowAction"));
    m_showPinAction->setCheckable(true);
    m_showPinAction->setToolTip(QStringLiteral("Показать PIN-код"));
    connect(m_showPinAction, &QAction::toggled, this, [this](bool shown) {
        m_pinEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });

    // Each filter gets the edit's current text and the typed character and decides whether the key
    // is accepted. The rules come from KeyFilters: one for codes, one for PINs, and a length limit
    // of kOperatorNameLength for the name.
    KeyFilter::install(m_codeEdit, [](const QLineEdit& edit, QChar typed) {
        return KeyFilters::operatorCodeDigit(edit.text(), typed);
    });
    KeyFilter::install(m_nameEdit, [](const QLineEdit& edit, QChar typed) {
        return KeyFilters::limitedLength(edit.text(), typed, KeyFilters::kOperatorNameLength);
    });
    KeyFilter::install(m_pinEdit, [](const QLineEdit& edit, QChar typed) {
        return KeyFilters::pinDigit(edit.text(), typed);
    });

    connect(m_addButton, &QToolButton::clicked, this, &OperatorsSheet::AddOperatorButtonClick);
    connect(m_deleteButton, &QToolButton::clicked, this, &OperatorsSheet::DeleteOperatorsButtonClick);
    connect(m_saveButton, &QToolButton::clicked, this, &OperatorsSheet::SaveOperatorButtonClick);
    connect(m_cancelButton, &QToolButton::clicked, this, &OperatorsSheet::CancelOperatorButtonClick);
    connect(m_grid, &GridView::doubleClicked, this, &OperatorsSheet::OperatorsGridDblClick);
}

// Unchecking the show action fires toggled only if it was checked, and that handler puts the echo
// mode back to Password.
void OperatorsSheet::fillEdits(const QString& code, const QString& name, const QString& pin)
{
    m_codeEdit->setText(code);
    m_nameEdit->setText(name);
    m_pinEdit->setText(pin);
    // The PIN starts hidden every time the panel opens.
    m_showPinAction->setChecked(false);
}

// Mode 0 with id 0 marks a new operator; Save passes id 0 whenever the mode is not 1.
void OperatorsSheet::AddOperatorButtonClick()
{
    fillEdits(QString(), QString(), QString());
    m_editId = 0;
    openEditPanel(0, QStringLiteral("Добавить оператора"));
    m_codeEdit->setFocus();
}

void OperatorsSheet::OperatorsGridDblClick(const QModelIndex& index)
{
    // A negative row means the click hit no row that can be edited, so nothing opens.
    const int row = rowToEdit(index);
    if (row < 0) {
        return;
    }
    // The id is kept so that Save, in mode 1, changes this row rather than adding one.
    m_editId = m_list->id(row);
    fillEdits(m_list->text(row, QStringLiteral("code")), m_list->text(row, QStringLiteral("name")),
              m_list->text(row, QStringLiteral("pin")));
    openEditPanel(1, QStringLiteral("Изменить оператора"));
    m_codeEdit->setFocus();
}

void OperatorsSheet::SaveOperatorButtonClick()
{
    const OperatorInput input{m_codeEdit->text(), m_nameEdit->text(), m_pinEdit->text()};
    // Validate and Save both get the same id: the kept row id in mode 1, or 0 for a new operator.
    const qint64 editId = m_editMode == 1 ? m_editId : 0;
    const Validation validation = OperatorsCatalogue::Validate(m_connection, input, editId);
    // A database error during validation is shown before any validation message. Failed checks
    // show all messages in one box, and nothing is saved.
    if (!validation.databaseError.isEmpty()) {
        return showDatabaseError(validation.databaseError);
    }
    if (!validation.passed()) {
        return MessageBox::critical(this, kValidationCaption, ValidationText(validation.messages));
    }
    QString error;
    // Save reports success as a nonzero value. The list is refreshed whether or not the save
    // succeeded, and only then is any error shown.
    const bool saved = OperatorsCatalogue::Save(m_connection, input, editId, &error) != 0;
    m_list->refresh();
    if (!saved) {
        return showDatabaseError(error);
    }
    showSaved();
    // Refills the operator choice offered for reports so that it reflects the saved change.
    FillReportOperatorChoice();
}

void OperatorsSheet::DeleteOperatorsButtonClick()
{
    // Captions for one row and for several: the two titles, then the question with %1 for the
    // number of selected rows, then the question for a single row.
    deleteRows({QStringLiteral("Удаление оператора из списка"),
                QStringLiteral("Удаление операторов из списка"),
                QStringLiteral("Удалить выбранные %1 операторов?"), QStringLiteral("Удалить оператора?")});
}

QStringList OperatorsSheet::reportChoiceItems() const
{
    return OperatorsCatalogue::ReportChoiceItems(*m_list);
}
