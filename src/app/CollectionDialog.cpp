/*
 * Builds the collection settings window, fills it once from the main database, the scales registry
 * and the archive's collection state, and writes the settings back on save. load runs from the
 * constructor after every widget exists. Each source that fails to read adds a paragraph to the
 * status label while the others still fill in, with default settings where they could not be
 * loaded. save builds a fresh CollectionSettings from the controls and the table's ticked codes.
 * It closes the window only when storing succeeds; otherwise it shows the error and stays open.
 */
#include "app/CollectionDialog.h"

#include "app/CollectionUnitsTable.h"
#include "app/HelpCommand.h"
#include "app/MessageBox.h"
#include "collection/CollectionSettings.h"
#include "collection/CollectionState.h"
#include "scales/ScalesList.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("Сбор данных");

// Shared by the four number fields of the form; the name becomes the spin box's object name.
QSpinBox* numberSpin(QWidget* parent, const char* name, int minimum, int maximum,
                     const QString& suffix)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, maximum);
    spin->setSuffix(suffix);
    return spin;
}

} // namespace

CollectionDialog::CollectionDialog(Connection& connection, ScalesList& scales,
                                   const QString& dataFolder, QWidget* parent)
    : QDialog(parent), m_connection(connection), m_scales(scales), m_dataFolder(dataFolder)
{
    setObjectName(QStringLiteral("CollectionDialog"));
    setWindowTitle(kCaption);

    m_enabledCheck = new QCheckBox(QStringLiteral("Собирать данные автоматически"), this);
    m_enabledCheck->setObjectName(QStringLiteral("CollectionEnabledCheck"));
    const QString minutes = QStringLiteral(" мин");
    // 1 to 1440 minutes: from every minute to once in 24 hours.
    m_intervalSpin = numberSpin(this, "CollectionIntervalSpin", 1, 1440, minutes);
    m_overlapSpin = numberSpin(this, "CollectionOverlapSpin", 0, 3600, QStringLiteral(" с"));
    m_overlapSpin->setToolTip(QStringLiteral("Насколько раньше последней полученной регистрации "
                                             "запрашивать снова, чтобы не пропустить записи"));
    m_firstDaysSpin = numberSpin(this, "CollectionFirstDaysSpin", 1, 365, QStringLiteral(" дн"));
    m_firstDaysSpin->setToolTip(QStringLiteral("За сколько дней запрашивать регистрации у весов, "
                                               "которые опрашиваются впервые"));
    // Up to 10080 minutes, one week.
    m_staleSpin = numberSpin(this, "CollectionStaleSpin", 1, 10080, minutes);
    m_staleSpin->setToolTip(QStringLiteral("Весы, которые дольше не удавалось опросить, "
                                           "выделяются красным"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Опрашивать каждые"), m_intervalSpin);
    form->addRow(QStringLiteral("Перекрытие"), m_overlapSpin);
    form->addRow(QStringLiteral("При первом опросе за"), m_firstDaysSpin);
    form->addRow(QStringLiteral("Предупреждать, если весы не опрашивались"), m_staleSpin);

    m_units = new CollectionUnitsTable(this);

    auto* note = new QLabel(
        QStringLiteral("Данные собирает программа kvarnel-collector — служба, которая работает и "
                       "при закрытой консоли. Как ее включить и где смотреть ее журнал, "
                       "написано в <a href=\"collector.html\">справке</a>."),
        this);
    note->setObjectName(QStringLiteral("CollectionNoteLabel"));
    note->setWordWrap(true);
    // The link's href, "collector.html", arrives as the page handed to the help.
    connect(note, &QLabel::linkActivated, this,
            [this](const QString& page) { HelpCommand::open(this, page); });

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("CollectionStatusLabel"));
    m_statusLabel->setWordWrap(true);
    // Selectable so that an error text can be copied; hidden until setStatus gets some text.
    m_statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusLabel->hide();

    auto* saveButton = new QPushButton(QStringLiteral("Сохранить"), this);
    saveButton->setObjectName(QStringLiteral("CollectionSaveButton"));
    saveButton->setDefault(true);
    auto* cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton->setObjectName(QStringLiteral("CollectionCancelButton"));
    // Not auto-default, so Enter keeps pressing "Сохранить" even while "Отмена" has the focus.
    cancelButton->setAutoDefault(false);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(saveButton);
    buttonRow->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_enabledCheck);
    layout->addLayout(form);
    // Stretch factor 1: the table takes any extra height of the window.
    layout->addWidget(m_units, 1);
    layout->addWidget(note);
    layout->addWidget(m_statusLabel);
    layout->addLayout(buttonRow);
    resize(860, 480);

    connect(saveButton, &QPushButton::clicked, this, &CollectionDialog::save);
    connect(cancelButton, &QPushButton::clicked, this, &CollectionDialog::reject);
    load();
}

void CollectionDialog::load()
{
    QStringList problems;
    CollectionSettings settings;
    QString error;
    // On failure settings keeps its default-constructed values, which is what the message tells
    // the user is shown.
    if (!CollectionSettings::load(m_connection, &settings, &error)) {
        problems << QStringLiteral("Настройки сбора данных не прочитаны из базы данных: "
                                   "показаны настройки по умолчанию.\n") +
                        error;
    }
    m_enabledCheck->setChecked(settings.enabled);
    m_intervalSpin->setValue(settings.intervalMinutes);
    m_overlapSpin->setValue(settings.overlapSeconds);
    m_firstDaysSpin->setValue(settings.firstDays);
    m_staleSpin->setValue(settings.staleMinutes);

    QList<CollectionUnitsTable::Unit> units;
    QString registryError;
    const QList<QVariantList> rows = m_scales.allRows(
        {QStringLiteral("name"), QStringLiteral("scalesCode"), QStringLiteral("connection")},
        &registryError);
    // A failed read is told by a non-empty error, not by the result; the rows then contribute no
    // units.
    if (!registryError.isEmpty()) {
        problems << QStringLiteral("Список весов не прочитан из базы данных Kvarnel.db.\n") +
                        registryError;
    }
    for (const QVariantList& row : rows) {
        units.append({row.value(1).toString(), row.value(2).toString(), row.value(3).toString()});
    }
    QList<UnitState> states;
    // Without states the table still lists every unit, with the state columns left blank.
    if (!CollectionState::Load(m_dataFolder, &states, &error)) {
        problems << QStringLiteral("Состояние сбора данных не прочитано из файла архива "
                                   "Archive.db.\n") +
                        error;
    }
    // The current UTC time is what each unit's last success is measured against for the red
    // marking.
    m_units->fill(units, settings.unitCodes, states, settings.staleMinutes,
                  QDateTime::currentDateTimeUtc());
    // Paragraphs are separated by a blank line; no problems give an empty text, which hides the
    // label.
    setStatus(problems.join(QStringLiteral("\n\n")));
}

void CollectionDialog::save()
{
    CollectionSettings settings;
    settings.enabled = m_enabledCheck->isChecked();
    settings.intervalMinutes = m_intervalSpin->value();
    settings.overlapSeconds = m_overlapSpin->value();
    settings.firstDays = m_firstDaysSpin->value();
    settings.staleMinutes = m_staleSpin->value();
    // Only ticked rows count, and a row without a code can never be ticked, so no empty code is
    // stored from the table.
    settings.unitCodes = m_units->chosenCodes();
    QString error;
    if (!settings.save(m_connection, &error)) {
        MessageBox::critical(this, kCaption,
                             QStringLiteral("Настройки сбора данных не сохранены в базе данных "
                                            "Kvarnel.db; прежние остались в силе. Проверьте "
                                            "место на диске и права на папку данных.\n\n") +
                                 error);
        return;
    }
    // Reached only after a successful store, so Esc and "Отмена" are the only ways to close
    // without saving.
    accept();
}

void CollectionDialog::setStatus(const QString& text)
{
    m_statusLabel->setText(text);
    m_statusLabel->setVisible(!text.isEmpty());
}
