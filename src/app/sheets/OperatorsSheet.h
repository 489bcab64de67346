#pragma once

#include "app/sheets/CatalogueSheet.h"

class QAction;
class QLineEdit;
class QModelIndex;

// The sheet "Операторы": the operators catalogue with its edit panel. The PIN is a secret:
// the grid masks it and the panel hides it unless the user asks to see it.
class OperatorsSheet : public CatalogueSheet {
    Q_OBJECT
public:
    OperatorsSheet(Connection& connection, Progress& progress, QWidget* parent);

    void FillReportOperatorChoice() { fillReportChoice(); }

    void AddOperatorButtonClick();
    void OperatorsGridDblClick(const QModelIndex& index);
    void SaveOperatorButtonClick();
    void CancelOperatorButtonClick() { closeEditPanel(); }
    void DeleteOperatorsButtonClick();
    void OperatorsGridTitleBtnClick(int column) { titleClick(column); }

protected:
    QStringList reportChoiceItems() const override;

private:
    void fillEdits(const QString& code, const QString& name, const QString& pin);

    QLineEdit* m_codeEdit;
    QLineEdit* m_nameEdit;
    QLineEdit* m_pinEdit;
    QAction* m_showPinAction;
};
