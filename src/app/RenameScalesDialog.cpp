/*
 * Asks for a new name for the unit on one row of the ScalesList. The field starts with the unit's
 * current name, and the prompt shows the unit's connection. accept() hands the text to
 * ScalesList::rename: a refusal shows the returned error under the field and keeps the dialog
 * open, while success closes it as accepted.
 */
#include "app/RenameScalesDialog.h"

#include "scales/ScalesList.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RenameScalesDialog::RenameScalesDialog(ScalesList& scales, int row, QWidget* parent)
    : QDialog(parent), m_scales(scales), m_row(row), m_nameEdit(new QLineEdit(this)),
      m_errorLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("RenameScalesDialog"));
    setWindowTitle(QStringLiteral("Переименование весов"));
    auto* prompt = new QLabel(QStringLiteral("Наименование весов %1:")
                                  .arg(scales.text(row, QStringLiteral("connection"))),
                              this);
    m_nameEdit->setObjectName(QStringLiteral("RenameScalesNameEdit"));
    m_nameEdit->setText(scales.text(row, QStringLiteral("name")));
    // The old name is selected, so typing replaces it whole.
    m_nameEdit->selectAll();
    m_nameEdit->setMinimumWidth(300);
    prompt->setBuddy(m_nameEdit);
    m_errorLabel->setObjectName(QStringLiteral("RenameScalesErrorLabel"));
    m_errorLabel->setWordWrap(true);
    // The error label stays hidden until a rename has been refused.
    m_errorLabel->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Переименовать"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отменить"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_nameEdit);
    layout->addWidget(m_errorLabel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &RenameScalesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RenameScalesDialog::reject);
}

void RenameScalesDialog::accept()
{
    QString error;
    // The row is the one fixed at construction. rename reports through `error` why it refused.
    if (!m_scales.rename(m_row, m_nameEdit->text(), &error)) {
        m_errorLabel->setText(error);
        m_errorLabel->show();
        // Focus goes back to the field so the name can be corrected at once.
        m_nameEdit->setFocus();
        return;
    }
    // The dialog closes as accepted only after the list has taken the name.
    QDialog::accept();
}
