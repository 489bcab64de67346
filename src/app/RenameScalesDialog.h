#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class ScalesList;

// "Переименовать": gives one registry unit the name it is known by in the hall (every unit
// the search adds is called "Новые весы").
class RenameScalesDialog : public QDialog {
    Q_OBJECT
public:
    RenameScalesDialog(ScalesList& scales, int row, QWidget* parent);

    // Stores the new name; an empty one, or one the file refuses, keeps the dialog open and
    // says why.
    void accept() override;

private:
    ScalesList& m_scales;
    int m_row;
    QLineEdit* m_nameEdit;
    QLabel* m_errorLabel;
};
