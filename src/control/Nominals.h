#pragma once

#include <QHash>
#include <QString>

#include <optional>

class Connection;

// The nominal quantity of each goods code, in whole grams, kept in packNominal beside the goods
// catalogue (whose table and upload documents stay as the units know them). A nominal belongs
// to a code while a goods item of the catalogue carries it: once none does, it goes, so that a
// later item given the same code starts without a nominal instead of inheriting one silently.
namespace Nominals {

// The largest nominal taken, in grams.
inline constexpr qint64 kMaxGr = 2147483647;

// Every code's nominal; none when the query fails, with the fault in `error`.
std::optional<QHash<QString, qint64>> Read(Connection& connection, QString* error);

// Sets the code's nominal, or clears it when none is given.
bool Set(Connection& connection, const QString& code, std::optional<qint64> nominalGr,
         QString* error);

// Drops the nominals of codes that no goods item carries any more.
bool DropOrphans(Connection& connection, QString* error);

} // namespace Nominals
