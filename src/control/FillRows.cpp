/*
 * Holds the goods codes met so far, each with a slot, its FillRow and its samples. Start seeds the
 * codes from the catalogue, and slotOf and add fill them while reading. append merges a later
 * reader's rows by code, and judged consumes the whole into the result.
 */
#include "control/FillRows.h"

#include "control/Nominals.h"
#include "storage/TableList.h"

quint32 FillRows::slotOf(std::string_view code, std::string_view name)
{
    // An unknown code becomes an uncatalogued slot named by this call's name; later names for that
    // code are ignored.
    auto found = m_index.find(code);
    if (found == m_index.end()) {
        addSlot(QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())),
                QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), false);
        found = m_index.find(code);
    }
    return static_cast<quint32>(found->second);
}

void FillRows::addSlot(const QString& code, const QString& name, bool inCatalogue)
{
    FillRow row;
    row.code = code;
    row.name = name;
    row.inCatalogue = inCatalogue;
    // A slot is the row's index in m_entries, and append relies on this. emplace does not replace
    // an existing code, so callers check first.
    row.slot = static_cast<quint32>(m_entries.size());
    m_index.emplace(code.toStdString(), m_entries.size());
    m_entries.push_back(std::move(row));
}

void FillRows::append(const FillRows& later)
{
    // Maps each slot of later to this object's slot for the same code; codes new here get slots
    // after the existing ones, in later's order.
    std::vector<quint32> slotOf(later.m_entries.size());
    for (const FillRow& row : later.m_entries) {
        const std::string code = row.code.toStdString();
        if (!m_index.contains(code)) {
            addSlot(row.code, row.name, row.inCatalogue);
        }
        slotOf[row.slot] = static_cast<quint32>(m_index.find(code)->second);
        m_entries[slotOf[row.slot]].group.append(row.group);
    }
    m_samples.append(later.m_samples, slotOf);
}

FillControlResult FillRows::judged(const QHash<QString, qint64>& nominals) &&
{
    FillControlResult result;
    auto samples = std::make_shared<const FillSamples>(std::move(m_samples));
    // Every row judged in one more pass over the samples; a code without a nominal, the empty
    // one among them, has nothing to count.
    std::vector<std::optional<qint64>> nominalOf(m_entries.size());
    std::vector<std::optional<FillThresholds>> thresholds(m_entries.size());
    std::vector<const FillThresholds*> perSlot(m_entries.size(), nullptr);
    for (const FillRow& row : m_entries) {
        if (!row.code.isEmpty() && nominals.contains(row.code)) {
            nominalOf[row.slot] = nominals.value(row.code);
            thresholds[row.slot] = ThresholdsFor(nominalOf[row.slot]);
            perSlot[row.slot] = &*thresholds[row.slot];
        }
    }
    const std::vector<FillTally> tallies = samples->tally(perSlot);
    // Only codes with registrations stay; the registrations without a code go last.
    std::optional<FillRow> uncoded;
    for (FillRow& row : m_entries) {
        // Catalogue codes without registrations are dropped. The one empty-code row is held back
        // and added last.
        if (row.group.count() == 0) {
            continue;
        }
        row.judgement = Judge(row.group, nominalOf[row.slot], tallies[row.slot]);
        if (row.code.isEmpty()) {
            uncoded = std::move(row);
        } else {
            result.rows.push_back(std::move(row));
        }
    }
    if (uncoded) {
        result.rows.push_back(std::move(*uncoded));
    }
    result.samples = std::move(samples);
    return result;
}

bool FillRows::Start(Connection& connection, const TableList& goods, const TableList& operators,
                     const QString& chooserText, std::optional<QByteArray>* chosen,
                     FillRows* catalogued, QHash<QString, qint64>* nominals, QString* error)
{
    for (const QVariantList& row :
         operators.allRows({QStringLiteral("code"), QStringLiteral("name")}, error)) {
        // The first operator whose column 2 equals the chooser text is chosen by its column 1.
        // With no match, chosen stays empty and every operator counts.
        if (row.value(2).toString() == chooserText) {
            *chosen = row.value(1).toString().toUtf8();
            break;
        }
    }
    const QList<QVariantList> catalogue =
        goods.allRows({QStringLiteral("code"), QStringLiteral("name")}, error);
    const std::optional<QHash<QString, qint64>> read = Nominals::Read(connection, error);
    // Errors written by either allRows call are caught here as well. chosen may already be set
    // when false is returned.
    if (!error->isEmpty() || !read) {
        return false;
    }
    *nominals = *read;
    for (const QVariantList& item : catalogue) {
        const QString code = item.value(1).toString();
        // Empty and repeated catalogue codes are skipped, so the first name given for a code wins.
        if (!code.isEmpty() && !catalogued->m_index.contains(code.toStdString())) {
            catalogued->addSlot(code, item.value(2).toString(), true);
        }
    }
    return true;
}
