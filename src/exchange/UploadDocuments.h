#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>

// The three documents uploaded to scales units, laid out line by line (CR LF after every
// line, blanks for indentation, UTF-8 without a byte-order mark).
namespace UploadDocuments {

inline const QString kGoodsFile = QStringLiteral("packTable.json");
inline const QString kOneGoodsFile = QStringLiteral("onegoods.json");
inline const QString kOperatorsFile = QStringLiteral("operatorTable.json");

// Goods rows: id, code, name, minGr, maxGr, tareGr. Weights are written as whole numbers,
// 0 for a text that is not one.
QByteArray BuildGoodsDocument(const QList<QVariantList>& goods);

// One goods row (or none: an empty array). The weight keys differ from the goods document,
// and the first decimal separator of each weight text is removed before it is read.
QByteArray BuildOneGoodsDocument(const QVariantList* item, QChar decimalSeparator);

// Operator rows: id, code, name, pin.
QByteArray BuildOperatorsDocument(const QList<QVariantList>& operators);

// Writes the document into the folder under its name: to a temporary file first, renamed
// over the old one only when complete, so that no unit ever gets a partial or stale file.
bool SaveDocument(const QString& folder, const QString& fileName, const QByteArray& document,
                  QString* error);

} // namespace UploadDocuments
