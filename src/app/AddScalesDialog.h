#pragma once

#include "scales/StatusCheck.h"

#include <QDialog>

#include <memory>

class DeviceClient;
class QLabel;
class QLineEdit;
class QPushButton;
class ScalesList;

// "Добавить вручную": a unit the search cannot reach (another subnet, UDP blocked) is typed in
// by name and address, its status checked, and added as the search adds a unit it found.
class AddScalesDialog : public QDialog {
    Q_OBJECT
public:
    AddScalesDialog(ScalesList& scales, QWidget* parent);
    ~AddScalesDialog() override;

    // The registry row added, or -1 when nothing was.
    int addedRow() const { return m_addedRow; }

    // "Проверить связь": asks the unit at the typed address for its status and shows its code
    // or why it did not answer. True when it answered.
    bool checkConnection();

    void accept() override;
    void reject() override;

private:
    // The typed address as the registry keeps it, or empty with the reason shown.
    QString typedConnection();
    void say(const QString& text);

    ScalesList& m_scales;
    std::unique_ptr<DeviceClient> m_client;
    QLineEdit* m_nameEdit;
    QLineEdit* m_addressEdit;
    QPushButton* m_checkButton;
    QLabel* m_resultLabel;
    bool m_checking = false;
    QString m_checkedConnection; // the address of the last check and its answer
    StatusCheck::Answer m_answer;
    int m_addedRow = -1;
};
