/*
 * Window for where the archive is kept (this computer or a database server), with its counts, the
 * removal of old registrations, a copy of the archive file and the saving of these settings. Long
 * calls either run on a worker thread through RunAside or report through StatusProgress, while
 * setBusy greys the window and the status label shows progress and results. m_busy turns away
 * every action slot entered again from the events processed in the meantime. The typed password
 * goes to ServerArchive for the session on a check and on save; savedPassword keeps the saved one
 * for the next opening and for restoring on cancel.
 */
#include "app/ArchiveDialog.h"

#include "app/FileDialog.h"
#include "app/MessageBox.h"
#include "archive/Archive.h"
#include "archive/ArchiveBackup.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveSpace.h"
#include "archive/ServerArchive.h"
#include "storage/Aside.h"
#include "storage/Connection.h"
#include "storage/Progress.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <functional>

namespace {

const QString kCaption = QStringLiteral("Архив");
const QString kNoServer = QStringLiteral("Укажите сервер и базу данных архива.");

// The password saved in the window during this run: shown again the next time the window
// opens, and given back to the server archive when a check's password is cancelled. Memory
// only, like the server archive's own copy.
QString savedPassword;

QString megabytes(qint64 bytes)
{
    return QLocale().toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// Server messages part their support details with Windows line breaks.
QString labelText(QString text)
{
    // The text is taken by value, so replace changes only this copy and returns it.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The bar of a long job in the window's own status text ("Сохранение копии архива… 40 %"):
// the window answers between its steps, and its "Отмена" (or Esc) stops a job that can be
// stopped.
class StatusProgress : public NoProgress {
public:
    // stop points at a flag the dialog raises; with null the job cannot be stopped and Cancelled
    // stays false.
    StatusProgress(std::function<void(const QString&)> show, const bool* stop = nullptr)
        : m_show(std::move(show)), m_stop(stop)
    {
    }
    void BeginProgress(int total, const QString& caption) override
    {
        m_total = total;
        // The engine's captions end in "..." where a bar follows them.
        m_caption = caption.endsWith(QStringLiteral("..."))
                        ? caption.chopped(3) + QStringLiteral("…")
                        : caption + QStringLiteral("…");
        // -1 is no percentage, so the first AdvanceProgress always shows its value, even 0 %.
        m_shown = -1;
        m_show(m_caption);
        QCoreApplication::processEvents();
    }
    void AdvanceProgress(int completed) override
    {
        // Computed in 64 bits so completed * 100 cannot overflow an int: 2 of 5 gives 40. With no
        // total nothing is shown, but events are still processed.
        const int percent = m_total > 0 ? static_cast<int>(qint64(completed) * 100 / m_total) : 0;
        // The label is rewritten only when the whole percentage changes, not on each step.
        if (m_total > 0 && percent != m_shown) {
            m_shown = percent;
            m_show(m_caption + QStringLiteral(" %1 %").arg(percent));
        }
        // Processing events here is what lets the Cancel button and Esc reach reject during the
        // job.
        QCoreApplication::processEvents();
    }
    void KeepAnswering() override { QCoreApplication::processEvents(); }
    bool Cancelled() const override { return m_stop != nullptr && *m_stop; }

private:
    std::function<void(const QString&)> m_show;
    const bool* m_stop;
    QString m_caption;
    int m_total = 0;
    int m_shown = -1;
};

} // namespace

// Builds the widgets, fills them from the saved settings and connects the slots; the stats are
// first counted in showEvent, not here.
ArchiveDialog::ArchiveDialog(Connection& connection, const QString& dataFolder, QWidget* parent)
    : QDialog(parent), m_connection(connection), m_dataFolder(dataFolder)
{
    setObjectName(QStringLiteral("ArchiveDialog"));
    setWindowTitle(kCaption);

    // Everything but the status line goes grey while a long call runs.
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("ArchiveBody"));

    auto* placeBox = new QGroupBox(QStringLiteral("Где хранится архив"), body);
    m_localRadio = new QRadioButton(QStringLiteral("На этом компьютере"), placeBox);
    m_localRadio->setObjectName(QStringLiteral("ArchiveLocalRadio"));
    m_serverRadio = new QRadioButton(QStringLiteral("На сервере PostgreSQL"), placeBox);
    m_serverRadio->setObjectName(QStringLiteral("ArchiveServerRadio"));

    m_hostEdit = new QLineEdit(placeBox);
    m_hostEdit->setObjectName(QStringLiteral("ArchiveHostEdit"));
    m_hostEdit->setToolTip(QStringLiteral("Имя компьютера, адрес или папка сокета сервера "
                                          "(начинается с «/»)"));
    m_portSpin = new QSpinBox(placeBox);
    m_portSpin->setObjectName(QStringLiteral("ArchivePortSpin"));
    m_portSpin->setRange(1, 65535);
    // Without group separators a port such as 5432 is shown as typed, not as "5 432".
    m_portSpin->setGroupSeparatorShown(false);
    // Only a starting value: the saved port replaces it once the settings are loaded.
    m_portSpin->setValue(5432);
    m_databaseEdit = new QLineEdit(placeBox);
    m_databaseEdit->setObjectName(QStringLiteral("ArchiveDatabaseEdit"));
    m_userEdit = new QLineEdit(placeBox);
    m_userEdit->setObjectName(QStringLiteral("ArchiveUserEdit"));
    m_passwordEdit = new QLineEdit(placeBox);
    m_passwordEdit->setObjectName(QStringLiteral("ArchivePasswordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    auto* passwordNote = new QLabel(QStringLiteral("Пароль не сохраняется: он берется из файла "
                                                   "~/.pgpass или вводится здесь на время "
                                                   "работы программы."),
                                    placeBox);
    passwordNote->setObjectName(QStringLiteral("ArchivePasswordNote"));
    passwordNote->setWordWrap(true);
    m_checkButton = new QPushButton(QStringLiteral("Проверить соединение"), placeBox);
    m_checkButton->setObjectName(QStringLiteral("ArchiveCheckButton"));
    // Not auto-default, so Enter keeps going to "Сохранить", the dialog's default button.
    m_checkButton->setAutoDefault(false);

    auto* serverForm = new QFormLayout;
    serverForm->addRow(QStringLiteral("Сервер"), m_hostEdit);
    serverForm->addRow(QStringLiteral("Порт"), m_portSpin);
    serverForm->addRow(QStringLiteral("База данных"), m_databaseEdit);
    serverForm->addRow(QStringLiteral("Пользователь"), m_userEdit);
    serverForm->addRow(QStringLiteral("Пароль"), m_passwordEdit);
    serverForm->addRow(QString(), passwordNote);
    auto* checkRow = new QHBoxLayout;
    checkRow->addStretch();
    checkRow->addWidget(m_checkButton);

    auto* placeLayout = new QVBoxLayout(placeBox);
    placeLayout->addWidget(m_localRadio);
    placeLayout->addWidget(m_serverRadio);
    placeLayout->addLayout(serverForm);
    placeLayout->addLayout(checkRow);
    // The field labels go grey with their fields.
    for (int row = 0; row < serverForm->rowCount(); ++row) {
        // A row without a label gives no item and is skipped.
        if (QLayoutItem* label = serverForm->itemAt(row, QFormLayout::LabelRole)) {
            m_serverFields.append(label->widget());
        }
    }
    // Every widget here is enabled only while the server choice is checked (showServerChoice).
    m_serverFields << m_hostEdit << m_portSpin << m_databaseEdit << m_userEdit << m_passwordEdit
                   << passwordNote << m_checkButton;

    auto* infoBox = new QGroupBox(QStringLiteral("Сведения"), body);
    m_rowsLabel = new QLabel(infoBox);
    m_rowsLabel->setObjectName(QStringLiteral("ArchiveRowsLabel"));
    m_sizeLabel = new QLabel(infoBox);
    m_sizeLabel->setObjectName(QStringLiteral("ArchiveSizeLabel"));
    m_waitingLabel = new QLabel(infoBox);
    m_waitingLabel->setObjectName(QStringLiteral("ArchiveWaitingLabel"));
    m_waitingLabel->hide();
    // The removal date starts one year before today.
    m_removeBeforeDate = new QDateEdit(QDate::currentDate().addYears(-1), infoBox);
    m_removeBeforeDate->setObjectName(QStringLiteral("ArchiveRemoveBeforeDate"));
    m_removeBeforeDate->setCalendarPopup(true);
    m_removeBeforeDate->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    m_removeButton = new QPushButton(QStringLiteral("Удалить записи старше…"), infoBox);
    m_removeButton->setObjectName(QStringLiteral("ArchiveRemoveButton"));
    m_removeButton->setAutoDefault(false);
    auto* removeRow = new QHBoxLayout;
    removeRow->addWidget(m_removeButton);
    removeRow->addWidget(m_removeBeforeDate);
    removeRow->addStretch();
    // Registrations without a time are older than any date: they go only when named.
    m_removeUndatedCheck =
        new QCheckBox(QStringLiteral("Удалить и регистрации без даты и времени"), infoBox);
    m_removeUndatedCheck->setObjectName(QStringLiteral("ArchiveRemoveUndatedCheck"));
    // Hidden until refreshStats finds registrations without a date and time.
    m_removeUndatedCheck->hide();
    m_backupButton = new QPushButton(QStringLiteral("Сохранить копию архива…"), infoBox);
    m_backupButton->setObjectName(QStringLiteral("ArchiveBackupButton"));
    m_backupButton->setAutoDefault(false);
    auto* infoLayout = new QVBoxLayout(infoBox);
    infoLayout->addWidget(m_rowsLabel);
    infoLayout->addWidget(m_sizeLabel);
    infoLayout->addWidget(m_waitingLabel);
    infoLayout->addLayout(removeRow);
    infoLayout->addWidget(m_removeUndatedCheck);
    infoLayout->addWidget(m_backupButton, 0, Qt::AlignLeft);

    m_saveButton = new QPushButton(QStringLiteral("Сохранить"), body);
    m_saveButton->setObjectName(QStringLiteral("ArchiveSaveButton"));
    m_saveButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Отмена"), body);
    m_cancelButton->setObjectName(QStringLiteral("ArchiveCancelButton"));
    m_cancelButton->setAutoDefault(false);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_saveButton);
    buttonRow->addWidget(m_cancelButton);

    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(placeBox);
    bodyLayout->addWidget(infoBox);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("ArchiveStatusLabel"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusLabel->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(body);
    layout->addWidget(m_statusLabel);
    layout->addLayout(buttonRow);
    // Kept for setBusy, which greys the whole body at once.
    m_body = body;

    // If loading fails the window still opens with the settings load returned, and the reason goes
    // to the status line.
    QString error;
    const ArchiveSettings settings = ArchiveSettings::load(m_connection, &error);
    (settings.onServer ? m_serverRadio : m_localRadio)->setChecked(true);
    m_hostEdit->setText(settings.host);
    m_portSpin->setValue(settings.port);
    m_databaseEdit->setText(settings.database);
    m_userEdit->setText(settings.user);
    // Empty on the first opening of a run; after a save it holds that password.
    m_passwordEdit->setText(savedPassword);
    // Called by hand because the toggled signal is connected only below, after the radio has been
    // set.
    showServerChoice();
    if (!error.isEmpty()) {
        setStatus(error);
    }
    // Placeholders until the first count after the window is shown replaces them.
    const QString unknown = QStringLiteral("…");
    m_rowsLabel->setText(QStringLiteral("Записей в архиве: ") + unknown);
    m_sizeLabel->setText(QStringLiteral("Размер: ") + unknown);

    // toggled fires for both checking and unchecking; the slot reads the radio itself.
    connect(m_serverRadio, &QRadioButton::toggled, this, &ArchiveDialog::showServerChoice);
    connect(m_checkButton, &QPushButton::clicked, this, &ArchiveDialog::checkConnection);
    connect(m_removeButton, &QPushButton::clicked, this, &ArchiveDialog::removeOld);
    connect(m_backupButton, &QPushButton::clicked, this, &ArchiveDialog::saveCopy);
    connect(m_saveButton, &QPushButton::clicked, this, &ArchiveDialog::save);
    connect(m_cancelButton, &QPushButton::clicked, this, &ArchiveDialog::reject);
}

void ArchiveDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // m_statsShown limits the count to the first showing; hiding and showing again does not
    // recount.
    if (!m_statsShown) {
        m_statsShown = true;
        // Once the window is up (and, under exec(), modal): a server may take seconds.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QString error = refreshStats();
                if (!error.isEmpty()) {
                    setStatus(error);
                }
            },
            Qt::QueuedConnection);
    }
}

void ArchiveDialog::reject()
{
    // A busy window does not close: Esc or Cancel only asks a job that can be stopped to stop, and
    // only reclaimSpace makes one stoppable.
    if (m_busy) {
        m_stopAsked = m_stoppable;
        return;
    }
    // A password only tried with "Проверить соединение" is not kept.
    ServerArchive::setSessionPassword(savedPassword);
    QDialog::reject();
}

// Fields are trimmed; the password is not part of the settings and travels only through
// ServerArchive's session copy.
ArchiveSettings ArchiveDialog::typedSettings() const
{
    ArchiveSettings settings;
    settings.onServer = m_serverRadio->isChecked();
    settings.host = m_hostEdit->text().trimmed();
    settings.port = m_portSpin->value();
    settings.database = m_databaseEdit->text().trimmed();
    settings.user = m_userEdit->text().trimmed();
    return settings;
}

void ArchiveDialog::showServerChoice()
{
    const bool onServer = m_serverRadio->isChecked();
    for (QWidget* field : std::as_const(m_serverFields)) {
        field->setEnabled(onServer);
    }
}

void ArchiveDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_body->setEnabled(!busy);
    // The two buttons are in the dialog's own layout, outside m_body, so they are greyed on their
    // own.
    m_saveButton->setEnabled(!busy);
    m_cancelButton->setEnabled(!busy);
}

void ArchiveDialog::setStatus(const QString& text)
{
    m_statusLabel->setText(labelText(text));
    // An empty text hides the label instead of leaving a blank line.
    m_statusLabel->setVisible(!text.isEmpty());
}

void ArchiveDialog::checkConnection()
{
    if (m_busy) {
        return;
    }
    const ArchiveSettings settings = typedSettings();
    if (settings.host.isEmpty() || settings.database.isEmpty()) {
        setStatus(kNoServer);
        return;
    }
    // Set before the worker runs, so the ServerArchive built there can use the typed password.
    ServerArchive::setSessionPassword(m_passwordEdit->text());
    setStatus(QStringLiteral("Подключение к серверу %1…").arg(settings.serverName()));
    setBusy(true);
    // The connection is made, used and closed on the worker thread: a Qt database connection
    // belongs to the thread that made it.
    const QString error = RunAside([settings] {
        ServerArchive server(settings);
        QString why;
        // open may fail without a reason; a general message naming the server is used then.
        if (!server.open(&why) && why.isEmpty()) {
            why = QStringLiteral("Не удалось подключиться к серверу архива %1.")
                      .arg(settings.serverName());
        }
        return why;
    });
    setBusy(false);
    // An empty result means the connection opened.
    setStatus(error.isEmpty() ? QStringLiteral("Соединение установлено.") : error);
}

// Counts rows, size, undated and waiting registrations under the saved settings and fills the
// labels, with "—" for what could not be counted; returns the error, or an empty string on
// success.
QString ArchiveDialog::refreshStats()
{
    Archive archive(m_connection, m_dataFolder);
    struct Counted {
        Archive::Stats stats;
        bool ok = false;
        QString error;
    };
    // Uses the saved settings, not the fields, so the counts describe where the archive is kept
    // now.
    const bool onServer = archive.settings().onServer;
    if (onServer) {
        setStatus(QStringLiteral("Подключение к серверу %1…").arg(archive.settings().serverName()));
    }
    setBusy(true);
    // RunAside returns the job's result, so archive, captured by reference, lives through the
    // whole job.
    const Counted outcome = RunAside([&archive] {
        Counted result;
        result.ok = archive.stats(&result.stats, &result.error);
        return result;
    });
    setBusy(false);

    const QLocale locale;
    const QString unknown = QStringLiteral("—");
    // Registrations without a time are in no period: "Из архива" never loads them.
    const qint64 undated = outcome.stats.undated;
    m_rowsLabel->setText(
        QStringLiteral("Записей в архиве: ") +
        (outcome.ok ? locale.toString(outcome.stats.rows) : unknown) +
        (outcome.ok && undated > 0
             ? QStringLiteral("; без даты и времени (не входят ни в один период): %1")
                   .arg(locale.toString(undated))
             : QString()));
    m_sizeLabel->setText(
        QStringLiteral("Размер: ") +
        (outcome.ok ? megabytes(outcome.stats.bytes) + QStringLiteral(" МБ") : unknown));
    m_waitingLabel->setText(QStringLiteral("Ждут отправки на сервер: ") +
                            locale.toString(outcome.stats.waiting));
    // Shown only when registrations still wait to be sent.
    m_waitingLabel->setVisible(outcome.stats.waiting > 0);
    // The file on this computer holds the archive only when it is kept here.
    m_backupButton->setEnabled(!archive.settings().onServer);
    // The server's are not counted: the choice is offered without a number.
    m_removeUndatedCheck->setText(
        QStringLiteral("Удалить и регистрации без даты и времени") +
        (undated > 0 ? QStringLiteral(" (%1)").arg(locale.toString(undated)) : QString()));
    // Unchecked when hidden, so a tick left from an earlier count cannot add undated rows to a
    // removal.
    m_removeUndatedCheck->setVisible(undated != 0);
    if (undated == 0) {
        m_removeUndatedCheck->setChecked(false);
    }
    // Clears the connecting text shown above; a failure is reported by the caller from the
    // returned error.
    if (onServer) {
        setStatus(QString());
    }
    return outcome.ok ? QString() : outcome.error;
}

// Asks for confirmation, removes the registrations before the chosen date from the saved archive,
// frees the file space when the archive is local, and recounts.
void ArchiveDialog::removeOld()
{
    if (m_busy) {
        return;
    }
    const QDate date = m_removeBeforeDate->date();
    Archive archive(m_connection, m_dataFolder);
    // The removal goes to where the archive is saved to be, whatever the fields currently show.
    const ArchiveSettings saved = archive.settings();
    const QString where = saved.onServer
                              ? QStringLiteral("из архива на сервере %1").arg(saved.serverName())
                              : QStringLiteral("из архива на этом компьютере");
    // Undated registrations are included only while the box is both shown and ticked.
    const bool undated = !m_removeUndatedCheck->isHidden() && m_removeUndatedCheck->isChecked();
    const QString question =
        QStringLiteral("Удалить %1 все регистрации до %2%3? Удаленные записи нельзя "
                       "восстановить.")
            .arg(where, date.toString(QStringLiteral("dd.MM.yyyy")),
                 undated ? QStringLiteral(" и все регистрации без даты и времени") : QString());
    if (MessageBox::question(this, kCaption, question) != QMessageBox::Yes) {
        return;
    }
    if (saved.onServer) {
        setStatus(QStringLiteral("Подключение к серверу %1…").arg(saved.serverName()));
    }
    setBusy(true);
    qint64 removed = 0;
    QString error;
    // Runs on this thread, with the window greyed until the space has also been reclaimed.
    const bool ok = archive.removeBefore(date, undated, &removed, &error);
    QString result =
        ok ? QStringLiteral("Удалено записей: %1.").arg(QLocale().toString(removed)) : error;
    // On a server the freed space is left to the server's own clean-up; only the local file is
    // shrunk here.
    if (ok && saved.onServer) {
        result += QStringLiteral(" Место на сервере освободится, когда сервер выполнит свою "
                                 "очистку (VACUUM).");
    } else if (ok) {
        result += QLatin1Char(' ') + reclaimSpace();
    }
    // Cleared before refreshStats, which greys and ungreys the window itself.
    setBusy(false);
    // The removal's outcome comes first; a failed count adds its reason below.
    const QString statsError = refreshStats();
    setStatus(statsError.isEmpty() ? result : result + QStringLiteral("\n\n") + statsError);
}

// The file keeps the removed rows' pages until they are given back: a job of its own, with
// its bar in the status text, that "Отмена" stops.
QString ArchiveDialog::reclaimSpace()
{
    // m_stoppable lets reject raise m_stopAsked; the Cancel button is enabled again inside a busy
    // window so it can be pressed.
    m_stoppable = true;
    m_stopAsked = false;
    m_cancelButton->setEnabled(true);
    // The progress reads m_stopAsked, so reject's flag ends the job at its next check.
    StatusProgress progress([this](const QString& text) { setStatus(text); }, &m_stopAsked);
    const ArchiveSpace::Result space =
        ArchiveSpace::Reclaim(ArchiveFile::path(m_dataFolder), progress);
    // Back to a busy window that cannot be stopped until removeOld clears the busy state.
    m_stoppable = false;
    m_cancelButton->setEnabled(false);
    // A stopped job still reports the file's size at the point it stopped.
    if (space.cancelled) {
        return QStringLiteral("Освобождение места остановлено: файл архива занимает %1 МБ, "
                              "остальное место освободится при следующем удалении.")
            .arg(megabytes(space.bytesAfter));
    }
    if (!space.ok()) {
        return QStringLiteral("Не удалось освободить место в файле архива: ") + space.error;
    }
    // For example "Размер файла архива: 12,0 МБ → 8,5 МБ.".
    return QStringLiteral("Размер файла архива: %1 МБ → %2 МБ.")
        .arg(megabytes(space.bytesBefore), megabytes(space.bytesAfter));
}

void ArchiveDialog::saveCopy()
{
    if (m_busy) {
        return;
    }
    // The suggested name is "Archive-" with today's date in ISO form, saved with the "db"
    // extension.
    FileDialog::SaveRequest request{
        QStringLiteral("Сохранить копию архива"),
        QStringLiteral("Archive-") + QDate::currentDate().toString(Qt::ISODate),
        QStringLiteral("db"), QStringLiteral("Архив Кварнеля"), QString()};
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when there is no documents folder.
    request.folder = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    const QString target = FileDialog::getSaveFileName(this, request);
    if (target.isEmpty()) {
        return;
    }
    const QString source = ArchiveFile::path(m_dataFolder);
    // Absolute paths are compared so a relative or differently written path to the archive itself
    // is also refused.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(source).absoluteFilePath()) {
        setStatus(QStringLiteral("Копию нельзя сохранить на место самого архива: выберите другой "
                                 "файл."));
        return;
    }
    setBusy(true);
    // Given no stop flag: the copy cannot be stopped, and reject does nothing while it runs.
    StatusProgress progress([this](const QString& text) { setStatus(text); });
    const Outcome saved = ArchiveBackup::Save(source, target, progress);
    setBusy(false);
    setStatus(saved.ok() ? QStringLiteral("Копия архива сохранена в файл \"%1\".")
                               .arg(QDir::toNativeSeparators(target))
                         : saved.error);
}

void ArchiveDialog::save()
{
    if (m_busy) {
        return;
    }
    const ArchiveSettings settings = typedSettings();
    // A local archive needs no server fields; a server one needs at least a host and a database.
    if (settings.onServer && (settings.host.isEmpty() || settings.database.isEmpty())) {
        MessageBox::critical(this, kCaption, kNoServer);
        return;
    }
    QString error;
    if (!settings.save(m_connection, &error)) {
        MessageBox::critical(this, kCaption, error);
        return;
    }
    // Only a saved password is kept for this run and given back on cancel; one merely tried in a
    // check is not.
    savedPassword = m_passwordEdit->text();
    ServerArchive::setSessionPassword(savedPassword);
    // Counts under the settings just saved before the window closes; its error is not shown.
    refreshStats();
    accept();
}
