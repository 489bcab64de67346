#pragma once

#include "archive/ArchiveSettings.h"

#include <QDialog>

class Connection;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The "Архив" window: where the registrations archive is kept (this computer or a PostgreSQL
// server), a check of the server as typed, the archive's size and the removal of old
// registrations. "Сохранить" stores the place in the main database; the server's password is
// only kept in memory for this run of the program.
class ArchiveDialog : public QDialog {
    Q_OBJECT
public:
    ArchiveDialog(Connection& connection, const QString& dataFolder, QWidget* parent);

    // Esc, "Отмена" and the window's close button do nothing while a server is being asked.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The settings as typed, saved or not.
    ArchiveSettings typedSettings() const;
    void showServerChoice();
    void checkConnection();
    // Counts the archive of the saved settings into the info labels; the reason when it
    // cannot be counted.
    QString refreshStats();
    void removeOld();
    QString reclaimSpace();
    // "Сохранить копию архива…": the file copied through SQLite, whole whatever an import left.
    void saveCopy();
    void save();
    // Disables the window's controls while a long call runs aside.
    void setBusy(bool busy);
    void setStatus(const QString& text);

    Connection& m_connection;
    QString m_dataFolder;
    bool m_busy = false;
    // A job under way that "Отмена" (or Esc) stops instead of closing the window.
    bool m_stoppable = false;
    bool m_stopAsked = false;
    bool m_statsShown = false;

    QWidget* m_body;
    QRadioButton* m_localRadio;
    QRadioButton* m_serverRadio;
    QLineEdit* m_hostEdit;
    QSpinBox* m_portSpin;
    QLineEdit* m_databaseEdit;
    QLineEdit* m_userEdit;
    QLineEdit* m_passwordEdit;
    QPushButton* m_checkButton;
    QLabel* m_statusLabel;
    QLabel* m_rowsLabel;
    QLabel* m_sizeLabel;
    QLabel* m_waitingLabel;
    QDateEdit* m_removeBeforeDate;
    QPushButton* m_removeButton;
    QCheckBox* m_removeUndatedCheck;
    QPushButton* m_backupButton;
    QPushButton* m_saveButton;
    QPushButton* m_cancelButton;
    QList<QWidget*> m_serverFields;
};
