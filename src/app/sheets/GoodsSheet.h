/*
 * Declares the goods sheet. Its public handlers are named for the widgets they serve and are
 * connected in its constructor. It also overrides the hooks CatalogueSheet calls after a deletion
 * and when it fills the report's goods choice.
 */
#pragma once

#include "app/sheets/CatalogueSheet.h"

class QLineEdit;
class QModelIndex;

// The sheet "Товары": the goods catalogue with its edit panel and the search by name.
class GoodsSheet : public CatalogueSheet {
    Q_OBJECT
public:
    GoodsSheet(Connection& connection, Progress& progress, QWidget* parent);

    // Refills the report's goods choice through the base class. Saving calls it after each stored
    // item.
    void FillReportGoodsChoice() { fillReportChoice(); }
    // The field Ctrl+F goes to.
    QLineEdit* searchField() const { return m_searchEdit; }
    void Enter();

    void AddGoodsButtonClick();
    void GoodsGridDblClick(const QModelIndex& index);
    void SaveGoodsButtonClick();
    void CancelGoodsButtonClick();
    void DeleteGoodsButtonClick();
    // A header click goes straight to the base class's titleClick.
    void GoodsGridTitleBtnClick(int column) { titleClick(column); }
    void SearchGoodsEditChange(const QString& text);

protected:
    // Runs after rows are deleted; hasRows says whether any are left.
    void afterDeletion(bool hasRows) override;
    QStringList reportChoiceItems() const override;

private:
    void clearSearch();
    void dropOrphanNominals();
    void fillEdits(const QStringList& texts);

    QLineEdit* m_searchEdit;
    QLineEdit* m_codeEdit;
    QLineEdit* m_nameEdit;
    QLineEdit* m_minWeightEdit;
    QLineEdit* m_maxWeightEdit;
    QLineEdit* m_tareEdit;
};
