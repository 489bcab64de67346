#pragma once

#include "catalogues/Validation.h"

#include <QString>
#include <QStringList>

#include <optional>

class TableList;
class Connection;

// The texts of the goods edit panel.
struct GoodsInput {
    QString code;
    QString name;
    QString minGr;
    QString maxGr;
    QString tareGr;
};

// The goods catalogue (table packTable): uniqueness of codes, validation, saving, search and
// the items of the goods report's chooser.
namespace GoodsCatalogue {

// True when another goods row (id other than the given one) has this code; no value when
// the query failed (error then holds the database's text).
std::optional<bool> GoodsCodeExists(Connection& connection, const QString& code, qint64 id,
                                    QString* error);

// Checks the panel in the fixed order of its rules. The three weight texts are written back
// into input ("0" for an empty edit) when they are valid, as the panel shows them.
Validation Validate(Connection& connection, GoodsInput& input, qint64 editId);

// Inserts a new row (editId 0) or updates the row editId; returns the row key, 0 on failure.
qint64 Save(Connection& connection, const GoodsInput& input, qint64 editId, QString* error);

// The search filter: names whose lower-case form contains the lower-cased text, where "%"
// and "_" keep their wildcard meaning.
QString SearchCondition();
QString SearchPattern(const QString& searchText);

// "<Все>" and then every goods name in the list's present order, whatever its filter.
QStringList ReportChoiceItems(const TableList& goods);

} // namespace GoodsCatalogue
