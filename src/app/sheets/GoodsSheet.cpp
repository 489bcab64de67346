/*
 * Builds the goods catalogue sheet on top of CatalogueSheet. It has five columns (code, name and
 * three weights in grams), an edit panel with one line edit for each, and a search field that
 * filters the list. KeyFilter rules hold back typing: length limits on code, name and search, and
 * a weight rule on the three weights. Adding opens an empty panel with edit id 0, and a double
 * click fills the panel from the row. Saving validates, stores, refreshes the list, drops nominals
 * that no code uses and refills the report's goods choice. Deleting ends the same way through
 * afterDeletion.
 */
#include "app/sheets/GoodsSheet.h"

#include "control/Nominals.h"

#include "app/MessageBox.h"
#include "app/sheets/KeyFilter.h"
#include "catalogues/GoodsCatalogue.h"
#include "catalogues/KeyFilters.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

CatalogueSheet::Names goodsNames()
{
    CatalogueSheet::Names names;
    names.sheet = QStringLiteral("GoodsSheet");
    names.table = QStringLiteral("packTable");
    names.menuPanel = QStringLiteral("GoodsMenuPanel");
    names.grid = QStringLiteral("GoodsGrid");
    names.addButton = QStringLiteral("AddGoodsButton");
    names.deleteButton = QStringLiteral("DeleteGoodsButton");
    names.addHint = QStringLiteral("Добавить товар");
    names.deleteHint = QStringLiteral("Удалить выбранный товар");
    names.editPanel = QStringLiteral("GoodsEditPanel");
    names.editHeader = QStringLiteral("GoodsEditHeaderPanel");
    names.editPanelSize = QSize(354, 221);
    return names;
}

// The order of these columns is the order the edits are filled in: GoodsGridDblClick reads texts
// by column and fillEdits hands them out by position.
const QList<TableList::Column> kGoodsColumns = {
    {QStringLiteral("code"), QStringLiteral("Код")},
    {QStringLiteral("name"), QStringLiteral("Наименование")},
    {.field = QStringLiteral("minGr"), .title = QStringLiteral("Мин. вес, г"), .figure = true},
    {.field = QStringLiteral("maxGr"), .title = QStringLiteral("Макс. вес, г"), .figure = true},
    {.field = QStringLiteral("tareGr"), .title = QStringLiteral("Вес тары, г"), .figure = true},
};

// Besides the text and the typed character, the rule learns whether some text is selected, which a
// typed character would replace.
bool weightRule(const QLineEdit& edit, QChar typed)
{
    return KeyFilters::weightDigit(edit.text(), edit.hasSelectedText(), typed);
}

// The rule is built around its limit, so each edit carries its own.
KeyFilter::Rule lengthRule(int limit)
{
    return [limit](const QLineEdit& edit, QChar typed) {
        return KeyFilters::limitedLength(edit.text(), typed, limit);
    };
}

} // namespace

GoodsSheet::GoodsSheet(Connection& connection, Progress& progress, QWidget* parent)
    : CatalogueSheet(connection, progress, parent, goodsNames(), kGoodsColumns,
                     {{60}, {250}, {64}, {64}, {64}}),
      m_searchEdit(new QLineEdit(this))
{
    // Only code and name are asked to sort by a click on their titles.
    setSortableColumns({QStringLiteral("code"), QStringLiteral("name")});

    // The search bar along the bottom.
    auto* searchBar = new QWidget(this);
    searchBar->setFixedHeight(29);
    auto* searchLabel = new QLabel(QStringLiteral("Найти:"), searchBar);
    // The edit is created with the sheet as its parent and then moved into the search bar.
    m_searchEdit->setParent(searchBar);
    m_searchEdit->setObjectName(QStringLiteral("SearchGoodsEdit"));
    m_searchEdit->setFixedWidth(337);
    searchLabel->setBuddy(m_searchEdit);
    auto* searchLayout = new QHBoxLayout(searchBar);
    searchLayout->setContentsMargins(6, 2, 2, 2);
    searchLayout->addWidget(searchLabel);
    searchLayout->addWidget(m_searchEdit);
    searchLayout->addStretch();
    // This relies on CatalogueSheet having given the sheet a vertical box layout.
    static_cast<QVBoxLayout*>(layout())->addWidget(searchBar);

    m_codeEdit = addEditRow(QStringLiteral("GoodsCodeEdit"), QStringLiteral("Код товара"), false);
    m_nameEdit =
        addEditRow(QStringLiteral("GoodsNameEdit"), QStringLiteral("Наименование товара"), true);
    m_minWeightEdit = addEditRow(QStringLiteral("GoodsMinWeightEdit"),
                                 QStringLiteral("Минимальный вес, г"), false);
    m_maxWeightEdit = addEditRow(QStringLiteral("GoodsMaxWeightEdit"),
                                 QStringLiteral("Максимальный вес, г"), false);
    m_tareEdit = addEditRow(QStringLiteral("GoodsTareEdit"), QStringLiteral("Вес тары, г"), false);
    finishEditPanel(QStringLiteral("SaveGoodsButton"), QStringLiteral("Сохранить товар"),
                    QStringLiteral("CancelGoodsButton"));

    KeyFilter::install(m_codeEdit, lengthRule(KeyFilters::kGoodsCodeLength));
    KeyFilter::install(m_nameEdit, lengthRule(KeyFilters::kGoodsNameLength));
    KeyFilter::install(m_searchEdit, lengthRule(KeyFilters::kSearchLength));
    for (QLineEdit* edit : {m_minWeightEdit, m_maxWeightEdit, m_tareEdit}) {
        KeyFilter::install(edit, weightRule);
    }

    connect(m_addButton, &QToolButton::clicked, this, &GoodsSheet::AddGoodsButtonClick);
    connect(m_deleteButton, &QToolButton::clicked, this, &GoodsSheet::DeleteGoodsButtonClick);
    connect(m_saveButton, &QToolButton::clicked, this, &GoodsSheet::SaveGoodsButtonClick);
    connect(m_cancelButton, &QToolButton::clicked, this, &GoodsSheet::CancelGoodsButtonClick);
    connect(m_grid, &GridView::doubleClicked, this, &GoodsSheet::GoodsGridDblClick);
    connect(m_searchEdit, &QLineEdit::textChanged, this, &GoodsSheet::SearchGoodsEditChange);
}

void GoodsSheet::Enter()
{
    clearSearch();
    // The search is cleared on entry and enabled only when the list has rows.
    m_searchEdit->setEnabled(hasRows());
}

void GoodsSheet::clearSearch()
{
    m_searchEdit->clear();
    m_list->clearFilter();
}

void GoodsSheet::SearchGoodsEditChange(const QString& text)
{
    // Every change of text sets the filter again, with the catalogue's search condition and a
    // pattern built from the text. An emptied field goes through the same call.
    m_list->setFilter(GoodsCatalogue::SearchCondition(),
                      {{QStringLiteral(":pattern"), GoodsCatalogue::SearchPattern(text)}});
}

void GoodsSheet::fillEdits(const QStringList& texts)
{
    const QList<QLineEdit*> edits = {m_codeEdit, m_nameEdit, m_minWeightEdit, m_maxWeightEdit,
                                     m_tareEdit};
    for (int index = 0; index < edits.size(); ++index) {
        // value() gives an empty string past the end of the list, so an empty list clears every
        // edit, which is how AddGoodsButtonClick uses it.
        edits[index]->setText(texts.value(index));
    }
}

void GoodsSheet::AddGoodsButtonClick()
{
    // The search is cleared, so the list shows every item again.
    clearSearch();
    fillEdits({});
    // Id 0 marks a new item. SaveGoodsButtonClick passes 0 whenever the edit mode is not 1.
    m_editId = 0;
    openEditPanel(0, QStringLiteral("Добавить товар"));
    m_codeEdit->setFocus();
}

void GoodsSheet::GoodsGridDblClick(const QModelIndex& index)
{
    // A negative row means there is nothing to edit, and the panel stays closed.
    const int row = rowToEdit(index);
    if (row < 0) {
        return;
    }
    m_editId = m_list->id(row);
    QStringList texts;
    for (const TableList::Column& column : kGoodsColumns) {
        texts << m_list->text(row, column.field);
    }
    fillEdits(texts);
    openEditPanel(1, QStringLiteral("Изменить товар"));
    m_codeEdit->setFocus();
}

void GoodsSheet::SaveGoodsButtonClick()
{
    GoodsInput input{m_codeEdit->text(), m_nameEdit->text(), m_minWeightEdit->text(),
                     m_maxWeightEdit->text(), m_tareEdit->text()};
    // The row's id goes to validation and saving only in edit mode 1. Any other mode is treated as
    // a new item.
    const qint64 editId = m_editMode == 1 ? m_editId : 0;
    const Validation validation = GoodsCatalogue::Validate(m_connection, input, editId);
    if (!validation.databaseError.isEmpty()) {
        return showDatabaseError(validation.databaseError);
    }
    // Valid weights show as they are stored ("0" for an empty edit).
    m_minWeightEdit->setText(input.minGr);
    m_maxWeightEdit->setText(input.maxGr);
    m_tareEdit->setText(input.tareGr);
    // The weights are written back before the check, so they show in stored form even when
    // validation then fails.
    if (!validation.passed()) {
        return MessageBox::critical(this, kValidationCaption, ValidationText(validation.messages));
    }
    QString error;
    // A zero result from Save means it failed.
    const bool saved = GoodsCatalogue::Save(m_connection, input, editId, &error) != 0;
    // The list is refreshed whether or not the save went through.
    m_list->refresh();
    if (!saved) {
        return showDatabaseError(error);
    }
    // Only after a successful save are orphan nominals dropped, the report choice refilled and the
    // search enabled. The list now has at least one row.
    dropOrphanNominals();
    FillReportGoodsChoice();
    showSaved();
    m_searchEdit->setEnabled(true);
}

void GoodsSheet::CancelGoodsButtonClick()
{
    closeEditPanel();
}

void GoodsSheet::DeleteGoodsButtonClick()
{
    // Two captions, then the question used for several rows, which carries %1, and the one used
    // for a single row.
    deleteRows({QStringLiteral("Удаление товаров из списка"),
                QStringLiteral("Удаление товаров из списка"),
                QStringLiteral("Удалить выбранные %1 товаров?"), QStringLiteral("Удалить товар?")});
}

void GoodsSheet::afterDeletion(bool rowsLeft)
{
    // Orphan nominals are dropped before the base class finishes the deletion.
    dropOrphanNominals();
    CatalogueSheet::afterDeletion(rowsLeft);
    // When the last item is gone, the search is emptied and disabled, as Enter leaves it for an
    // empty list.
    if (!rowsLeft) {
        m_searchEdit->clear();
        m_searchEdit->setEnabled(false);
    }
}

void GoodsSheet::dropOrphanNominals()
{
    // A code no goods item carries any more loses its nominal: a later item given that code
    // starts without one rather than judged by a stranger's.
    QString error;
    // A failure only shows the error; the save or deletion that came before it stands.
    if (!Nominals::DropOrphans(m_connection, &error)) {
        showDatabaseError(error);
    }
}

QStringList GoodsSheet::reportChoiceItems() const
{
    return GoodsCatalogue::ReportChoiceItems(*m_list);
}
