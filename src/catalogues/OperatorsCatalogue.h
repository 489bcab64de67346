#pragma once

#include "catalogues/Validation.h"

#include <QString>
#include <QStringList>

#include <optional>

class TableList;
class Connection;

// The texts of the operator edit panel, stored exactly as typed.
struct OperatorInput {
    QString code;
    QString name;
    QString pin;
};

// The operators catalogue (table operatorTable): unique codes and PINs (compared as texts),
// validation, saving and the items of the operator report's chooser.
namespace OperatorsCatalogue {

std::optional<bool> OperatorCodeExists(Connection& connection, const QString& code, qint64 id,
                                       QString* error);
std::optional<bool> OperatorPinExists(Connection& connection, const QString& pin, qint64 id,
                                      QString* error);

Validation Validate(Connection& connection, const OperatorInput& input, qint64 editId);

qint64 Save(Connection& connection, const OperatorInput& input, qint64 editId, QString* error);

QStringList ReportChoiceItems(const TableList& operators);

} // namespace OperatorsCatalogue
