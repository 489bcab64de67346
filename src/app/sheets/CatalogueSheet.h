#pragma once

#include "app/sheets/GridView.h"
#include "storage/TableList.h"

#include <QWidget>

class Connection;
class Progress;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QToolButton;

// What the goods and operators sheets share: the tool bar with its add and delete buttons,
// the grid over the catalogue list with its sortable titles, deleting one or the selected
// rows, and the cream edit panel placed over the grid.
class CatalogueSheet : public QWidget {
    Q_OBJECT
public:
    struct Names {
        QString sheet, table, menuPanel, grid, addButton, deleteButton, addHint, deleteHint;
        QString editPanel, editHeader;
        QSize editPanelSize;
    };
    struct DeleteTexts {
        QString caption;       // for one row
        QString captionMany;   // for several rows
        QString questionMany;  // "%1" stands for the number of rows
        QString questionOne;   // "Удалить ...?"
    };

    // Start-up: opens the list; disables the grid and the delete button when it is empty.
    bool OpenList(QString* error);
    bool hasRows() const { return m_list->rowCount() > 0; }
    // Every edit is written at once by the panel's save, so nothing is ever pending.
    void PostPending() {}

    TableList& list() const { return *m_list; }
    GridView& grid() const { return *m_grid; }

signals:
    // The items of the report chooser of this catalogue changed.
    void reportChoiceChanged(const QStringList& items);

protected:
    CatalogueSheet(Connection& connection, Progress& progress, QWidget* parent, const Names& names,
                   const QList<TableList::Column>& columns,
                   const QList<GridView::ColumnWidth>& widths);

    // The fields whose titles sort the list, by column.
    void setSortableColumns(const QList<QString>& fieldByColumn) { m_sortFields = fieldByColumn; }
    void titleClick(int column);

    // Asks, deletes one or all selected rows, then brings the controls up to date.
    void deleteRows(const DeleteTexts& texts);
    virtual void afterDeletion(bool hasRows);
    virtual QStringList reportChoiceItems() const = 0;
    void fillReportChoice();

    // The edit panel: a header strip, then the rows of the subclass, then save and cancel.
    QLineEdit* addEditRow(const QString& name, const QString& caption, bool below);
    void finishEditPanel(const QString& saveName, const QString& saveHint, const QString& cancelName);
    void openEditPanel(int mode, const QString& header);
    void closeEditPanel();
    // After a successful save: panel closed, grid and delete enabled on the first row.
    void showSaved();
    // An edit was double-clicked: the row to edit, or -1 outside the rows.
    int rowToEdit(const QModelIndex& index) const { return index.isValid() ? index.row() : -1; }
    void showDatabaseError(const QString& error);

    Connection& m_connection;
    Progress& m_progress;
    TableList* m_list;
    QWidget* m_menuPanel;
    QToolButton* m_addButton;
    QToolButton* m_deleteButton;
    GridView* m_grid;
    QFrame* m_editPanel;
    QLabel* m_editHeader;
    QGridLayout* m_editLayout;
    QToolButton* m_saveButton = nullptr;
    QToolButton* m_cancelButton = nullptr;
    int m_editMode = 0;   // 0 adds a row, 1 edits m_editId
    qint64 m_editId = 0;

private:
    QList<QString> m_sortFields;
};
