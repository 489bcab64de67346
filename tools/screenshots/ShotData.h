#pragma once

#include <QByteArray>
#include <QDate>
#include <QStringList>

// The small shop the manual's screenshots show: goods with nominals, operators, and one
// working day of registrations on the first line's unit.
namespace ShotData {

// The day the registrations were made; the report period of the screenshots.
inline const QDate kDay = QDate(2024, 3, 12);

// The codes the simulated units report.
inline constexpr const char* kFirstUnitCode = "10471";
inline constexpr const char* kSecondUnitCode = "10472";

// Statements that fill the catalogues and the goods' nominals.
QStringList catalogueSql();

// Statements that register the units: the two simulated ones on their loopback ports and one
// at a loopback port where nothing listens.
QStringList unitsSql(quint16 firstPort, quint16 secondPort, quint16 silentPort);

// The registration document the first unit answers the download with.
QByteArray registrationDocument();

} // namespace ShotData
