#include "app/sheets/ArchiveSource.h"

#include "app/ArchiveDialog.h"
#include "app/MessageBox.h"
#include "archive/Archive.h"
#include "exchange/RegistrationImport.h"
#include "storage/Connection.h"
#include "storage/Progress.h"

#include <QHBoxLayout>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QToolButton>

ArchiveSource::ArchiveSource(Connection& connection, Progress& progress, QWidget* parent)
    : QWidget(parent), m_connection(connection), m_progress(progress),
      m_scalesRadio(new QRadioButton(QStringLiteral("Из весов"), this)),
      m_archiveRadio(new QRadioButton(QStringLiteral("Из архива"), this)),
      m_archiveButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("ReportSourcePanel"));
    m_scalesRadio->setObjectName(QStringLiteral("ReportSourceScalesRadio"));
    m_archiveRadio->setObjectName(QStringLiteral("ReportSourceArchiveRadio"));
    m_scalesRadio->setToolTip(QStringLiteral("Выгружать регистрации из выбранных весов"));
    m_archiveRadio->setToolTip(
        QStringLiteral("Загружать регистрации за период из архива, не обращаясь к весам"));
    m_scalesRadio->setChecked(true);
    m_archiveButton->setObjectName(QStringLiteral("ReportArchiveButton"));
    m_archiveButton->setText(QStringLiteral("Архив"));
    m_archiveButton->setToolTip(
        QStringLiteral("Где хранится архив регистраций, его размер и удаление старых записей"));
    m_archiveButton->setAutoRaise(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_scalesRadio);
    layout->addWidget(m_archiveRadio);
    layout->addStretch();
    layout->addWidget(m_archiveButton);

    connect(m_archiveRadio, &QRadioButton::toggled, this, &ArchiveSource::sourceChanged);
    connect(m_archiveButton, &QToolButton::clicked, this, &ArchiveSource::openArchiveWindow);
}

bool ArchiveSource::fromArchive() const
{
    return m_archiveRadio->isChecked();
}

void ArchiveSource::openArchiveWindow()
{
    ArchiveDialog dialog(m_connection, m_dataFolder, m_progress, window());
    dialog.exec();
}

RegistrationImportResult ArchiveSource::importDocuments()
{
    Archive archive(m_connection, m_dataFolder);
    QString archiveError;
    const ArchiveTarget target = archive.importTarget(&archiveError);
    const RegistrationImportResult result =
        ImportRegistrations(m_connection, m_dataFolder, m_progress, target);
    if (result.cancelled || !result.ok()) {
        return result;
    }
    if (archiveError.isEmpty()) {
        archiveError = result.archiveError;
    }
    if (!archiveError.isEmpty()) {
        MessageBox::critical(this, QStringLiteral("Ошибка архива"),
                             QStringLiteral("Регистрации загружены для отчетов, но не "
                                            "сохранены в архиве.\r\n\r\n") +
                                 archiveError);
    } else if (target.kind == ArchiveTarget::Outbox) {
        const QString note =
            Archive::waitingNote(archive.sendWaiting(m_progress), archive.settings().serverName());
        if (!note.isEmpty()) {
            m_progress.ShowNote(note);
        }
    }
    return result;
}

QStringList ArchiveSource::unitCodes(bool ticked, QString* error) const
{
    QStringList codes;
    QSqlQuery query(m_connection.database());
    if (!query.exec(QStringLiteral("SELECT scalesCode FROM scales %1 ORDER BY id")
                        .arg(ticked ? QStringLiteral("WHERE usedForRegs=1") : QString()))) {
        *error = m_connection.describe(query.lastError());
    }
    while (query.next()) {
        codes << query.value(0).toString();
    }
    return codes;
}

bool ArchiveSource::load(const QDate& start, const QDate& end)
{
    const QString caption = QStringLiteral("Ошибка загрузки из архива");
    QString error;
    // The ticked units, or every unit when none is; in the order the download asks them.
    const QStringList ticked = unitCodes(true, &error);
    const QStringList order = ticked.isEmpty() ? unitCodes(false, &error) : ticked;
    if (!error.isEmpty()) {
        MessageBox::critical(this, caption, error);
        return false;
    }
    Archive archive(m_connection, m_dataFolder);
    QString note;
    const ArchiveLoadResult result =
        archive.load(ArchiveQuery::forDates(start, end, ticked, order), m_progress, &note);
    if (!result.ok()) {
        MessageBox::critical(this, caption, result.error);
    } else if (result.cancelled) {
        note = QStringLiteral("Загрузка из архива остановлена; список регистраций пуст.");
    } else if (result.stored == 0 && note.isEmpty()) {
        note = QStringLiteral("В архиве нет регистраций за этот период.");
    }
    if (!note.isEmpty()) {
        m_progress.ShowNote(note);
    }
    return result.ok() && !result.cancelled;
}
