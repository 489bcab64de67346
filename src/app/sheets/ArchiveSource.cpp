/*
 * Shows a panel that chooses where the report sheet reads registrations, from the scales or from
 * the archive, with a button that opens the archive dialog. The scales choice is checked at start.
 * fromArchive reads the archive radio's state, and sourceChanged sends that same state each time
 * it flips. The dialog gets whatever folder setDataFolder last stored, which is empty until the
 * first call.
 */
#include "app/sheets/ArchiveSource.h"

#include "app/ArchiveDialog.h"

#include <QHBoxLayout>
#include <QRadioButton>
#include <QToolButton>

ArchiveSource::ArchiveSource(Connection& connection, QWidget* parent)
    : QWidget(parent), m_connection(connection),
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
    // Only the archive radio is connected below: the two radios share a parent and exclude each
    // other, so its toggled signal fires on either choice and carries true when the archive is
    // picked.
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
    // The dialog is modal with the top-level window as its parent, and exec blocks until it
    // closes.
    ArchiveDialog dialog(m_connection, m_dataFolder, window());
    dialog.exec();
}
