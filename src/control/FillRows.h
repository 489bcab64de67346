#pragma once

#include "control/FillControl.h"

#include <QHash>

#include <string>
#include <string_view>
#include <unordered_map>

// The rows of a fill-control view as its registrations come in, whatever they come from
// (reportTable, the archive's day summaries): the catalogue's codes first, in its order, then
// the others as they appear; a row's slot is its place in this order, the number its
// registrations carry among the samples.
class FillRows {
public:
    struct CodeHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view code) const
        {
            return std::hash<std::string_view>{}(code);
        }
    };

    // The slot of a code, added (not in the catalogue, with the name given) when new.
    quint32 slotOf(std::string_view code, std::string_view name);
    void add(quint32 slot, quint32 timeKey, qint32 weightGr, qint32 minGr, qint32 maxGr)
    {
        m_entries[slot].group.add(weightGr, minGr, maxGr);
        m_samples.add(slot, timeKey, weightGr);
    }
    void reserve(std::size_t registrations) { m_samples.reserve(registrations); }
    // The registrations of `later`, made of the same catalogue, came after these: its codes
    // new to these come after them, in the order they appeared.
    void append(const FillRows& later);

    std::vector<FillRow>& entries() { return m_entries; }

    // Every row with registrations judged against its code's nominal: the catalogue's codes,
    // then the others, then the registrations without a code.
    FillControlResult judged(const QHash<QString, qint64>& nominals) &&;

    // How every view starts: the operator the chooser names (the first of the operators list
    // with exactly that name; none takes every operator), the catalogue's codes as the first
    // rows, the nominals. False with the fault in `error`.
    static bool Start(Connection& connection, const TableList& goods, const TableList& operators,
                      const QString& chooserText, std::optional<QByteArray>* chosen,
                      FillRows* catalogued, QHash<QString, qint64>* nominals, QString* error);

private:
    void addSlot(const QString& code, const QString& name, bool inCatalogue);

    std::unordered_map<std::string, std::size_t, CodeHash, std::equal_to<>> m_index;
    std::vector<FillRow> m_entries;
    FillSamples m_samples;
};
