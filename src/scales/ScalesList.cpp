/*
 * Presents the scales table as a Qt model with two check-box columns that write to the database at
 * once, and keeps each unit's latest exchange result in memory for tooltips and job summaries.
 * Writes go through updateRow, which updates the cached row only after the save succeeds.
 * startTally, noteAnswer and tally track one job's units by key.
 */
#include "scales/ScalesList.h"

#include "storage/WriteBatch.h"

// The fields are listed in the same order as ColumnNumber, so each enum value is the model column
// of its field. activeGoods has an empty header.
ScalesList::ScalesList(Connection& connection, QObject* parent)
    : TableList(connection, QStringLiteral("scales"),
                {{QStringLiteral("used"), QStringLiteral(" Выбр.")},
                 {QStringLiteral("usedForRegs"), QStringLiteral("Выбр.")},
                 {QStringLiteral("isOnline"), QStringLiteral("В сети")},
                 {QStringLiteral("name"), QStringLiteral("Наименование")},
                 {QStringLiteral("scalesCode"), QStringLiteral("Код весов")},
                 {QStringLiteral("connection"), QStringLiteral("Соединение")},
                 {QStringLiteral("lastDate"), QStringLiteral("Дата последней загрузки")},
                 {QStringLiteral("lastRegsDate"), QStringLiteral("Дата последней выгрузки")},
                 {QStringLiteral("regsStatus"), QStringLiteral("Статус последней выгрузки")},
                 {QStringLiteral("activeGoods"), QString()}},
                parent)
{
}

bool ScalesList::isCheckColumn(int column)
{
    return column == UsedColumn || column == UsedForRegsColumn;
}

bool ScalesList::updateRow(int row, const QVariantMap& values, QString* error)
{
    QString ignored;
    // A zero result from saveRow counts as failure. The local string gives saveRow somewhere to
    // write its error when the caller passed none.
    if (saveRow(connection(), table(), values, id(row), error ? error : &ignored) == 0) {
        return false;
    }
    // The cache changes only after a successful write, so the list never shows a value the file
    // does not hold.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        setCachedValue(row, it.key(), it.value());
    }
    return true;
}

void ScalesList::recordOutcome(int row, const QVariantMap& values, QStringList& failures)
{
    QString error;
    if (!updateRow(row, values, &error)) {
        failures << QStringLiteral("Не удалось записать в базу данных итог обмена с весами %1. %2")
                        .arg(unitLabel(row), error);
    }
}

void ScalesList::finishOutcomes(WriteBatch& batch, QStringList& failures)
{
    QString error;
    if (!batch.commit(&error)) {
        failures << QStringLiteral("Не удалось записать в базу данных итоги обмена с весами. ") +
                        error;
        // The cached values already show outcomes the commit lost, and reading the table again
        // puts back what the file holds.
        refresh();
    }
}

bool ScalesList::rename(int row, const QString& name, QString* error)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        *error = QStringLiteral("Наименование весов не может быть пустым. Введите наименование, "
                                "по которому их узнают в цехе, например «Линия 2».");
        return false;
    }
    QString saveError;
    if (!updateRow(row, {{QStringLiteral("name"), trimmed}}, &saveError)) {
        *error =
            QStringLiteral("Не удалось переименовать весы %1. ").arg(unitLabel(row)) + saveError;
        return false;
    }
    return true;
}

QString ScalesList::unitLabel(int row) const
{
    return QStringLiteral("\"%1\" (%2)")
        .arg(text(row, QStringLiteral("name")), text(row, QStringLiteral("connection")));
}

QString ScalesList::failuresText(const QStringList& failures)
{
    constexpr int kShown = 3;
    // Five failures show the first three separated by blank lines, then "То же с другими весами:
    // 2.".
    QString text = failures.mid(0, kShown).join(QStringLiteral("\r\n\r\n"));
    if (failures.size() > kShown) {
        text += QStringLiteral("\r\n\r\nТо же с другими весами: %1.").arg(failures.size() - kShown);
    }
    return text;
}

void ScalesList::startTally()
{
    // Only the job's unit set is cleared; m_words keeps the previous answers, so tooltips still
    // show them.
    m_tallied.clear();
}

void ScalesList::noteAnswer(int row, bool answered, const QString& reason)
{
    const qint64 unit = id(row);
    // Once a unit has failed in this job, its later notes are ignored; before that, a later note
    // replaces an earlier answer.
    if (m_tallied.contains(unit) && !m_words.value(unit).answered) {
        return;
    }
    m_tallied.insert(unit);
    m_words.insert(unit, {answered, reason});
    const QModelIndex cell = index(row, IsOnlineColumn);
    // The online column's tooltip is built from m_words, so views must be told that it changed.
    emit dataChanged(cell, cell, {Qt::ToolTipRole});
}

ScalesList::Tally ScalesList::tally() const
{
    Tally tally;
    // Walking the rows gives registry order and skips units that were tallied but are no longer in
    // the list.
    for (int row = 0; row < rowCount(); ++row) {
        const qint64 unit = id(row);
        if (!m_tallied.contains(unit)) {
            continue;
        }
        ++tally.units;
        const Word word = m_words.value(unit);
        if (!word.answered) {
            tally.failed
                << QStringLiteral("«%1»: %2").arg(text(row, QStringLiteral("name")), word.reason);
        }
    }
    return tally;
}

QString ScalesList::Tally::line(const QString& lead) const
{
    return failed.isEmpty() ? lead
                            : lead + QStringLiteral("; ") + failed.join(QStringLiteral("; "));
}

QString ScalesList::outcomeText(int row) const
{
    const auto found = m_words.constFind(id(row));
    if (found == m_words.cend()) {
        return QString();
    }
    if (!found->answered) {
        return kOffline + QStringLiteral(": ") + found->reason;
    }
    return found->reason.isEmpty() ? kOnline : kOnline + QStringLiteral("; ") + found->reason;
}

int ScalesList::rowOfConnection(const QString& connection) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (text(row, QStringLiteral("connection")) == connection) {
            return row;
        }
    }
    return -1;
}

QVariant ScalesList::data(const QModelIndex& index, int role) const
{
    if (index.isValid() && isCheckColumn(index.column())) {
        if (role == Qt::CheckStateRole) {
            // Only the value 1 counts as ticked.
            const QVariant value = TableList::data(index, Qt::DisplayRole);
            // Any other text, including an empty value, shows as unticked.
            return value.toString() == QStringLiteral("1") ? Qt::Checked : Qt::Unchecked;
        }
        // The raw 0 or 1 is hidden so that only the check box is drawn.
        return role == Qt::DisplayRole ? QVariant() : TableList::data(index, role);
    }
    if (index.isValid() && index.column() == IsOnlineColumn && role == Qt::ToolTipRole) {
        const QString outcome = outcomeText(index.row());
        return outcome.isEmpty() ? QVariant() : QVariant(outcome);
    }
    return TableList::data(index, role);
}

bool ScalesList::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || !isCheckColumn(index.column())) {
        return false;
    }
    // Any state except Qt::Checked, including partially checked, is stored as 0.
    const int ticked = value.toInt() == Qt::Checked ? 1 : 0;
    const QString field =
        index.column() == UsedColumn ? QStringLiteral("used") : QStringLiteral("usedForRegs");
    // The error is dropped, but a failed write returns false, so the view keeps the old state.
    return updateRow(index.row(), {{field, ticked}});
}

Qt::ItemFlags ScalesList::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = TableList::flags(index);
    if (index.isValid() && isCheckColumn(index.column())) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}
