/*
 * Builds the JSON documents sent to the units and writes them to the data folder. Each builder
 * turns table rows into lists of members whose values are already JSON. `document` then lays these
 * out as one object holding a single named array, with CRLF line ends and fixed indentation.
 */
#include "exchange/UploadDocuments.h"

#include "storage/DataFolder.h"
#include "storage/FileErrors.h"
#include "text/JsonText.h"

#include <QSaveFile>

namespace UploadDocuments {

namespace {

struct Member {
    QString key;
    QString value; // already in JSON form
};

// A whole number as the units read it: 32-bit decimal, 0 for anything else.
QString wholeNumber(const QString& text)
{
    // Text with surrounding blanks, a fraction or a value beyond 32 bits becomes 0: "250" gives
    // 250, while " 250", "2.5" and "3000000000" give 0.
    bool ok = false;
    const int value = text.toInt(&ok);
    return QString::number(ok && text.trimmed() == text ? value : 0);
}

QByteArray document(const QString& arrayName, const QList<QList<Member>>& objects)
{
    // Commas go only between members and between objects, never after the last one. An empty list
    // still yields the named array, with no objects in it.
    QString text = QStringLiteral("{\r\n  \"") + arrayName + QStringLiteral("\": [\r\n");
    for (int index = 0; index < objects.size(); ++index) {
        text += QStringLiteral("    {\r\n");
        const QList<Member>& members = objects[index];
        for (int member = 0; member < members.size(); ++member) {
            text +=
                QStringLiteral("      \"") + members[member].key + QStringLiteral("\": ") +
                members[member].value +
                (member + 1 < members.size() ? QStringLiteral(",\r\n") : QStringLiteral("\r\n"));
        }
        text +=
            index + 1 < objects.size() ? QStringLiteral("    },\r\n") : QStringLiteral("    }\r\n");
    }
    text += QStringLiteral("  ]\r\n}\r\n");
    return text.toUtf8();
}

QString idText(const QVariant& id)
{
    // A value that is no number gives 0.
    return QString::number(id.toLongLong());
}

} // namespace

QByteArray BuildGoodsDocument(const QList<QVariantList>& goods)
{
    QList<QList<Member>> objects;
    for (const QVariantList& row : goods) {
        // Keys here are min_gr, max_gr and tare_gr, while the one-goods document spells them
        // minGr, maxGr and tareGr. These weights are read with no separator removed.
        objects.append({{QStringLiteral("id"), idText(row.value(0))},
                        {QStringLiteral("code"), JsonText::quoted(row.value(1).toString())},
                        {QStringLiteral("name"), JsonText::quoted(row.value(2).toString())},
                        {QStringLiteral("min_gr"), wholeNumber(row.value(3).toString())},
                        {QStringLiteral("max_gr"), wholeNumber(row.value(4).toString())},
                        {QStringLiteral("tare_gr"), wholeNumber(row.value(5).toString())}});
    }
    return document(QStringLiteral("packTable"), objects);
}

QByteArray BuildOneGoodsDocument(const QVariantList* item, QChar decimalSeparator)
{
    QList<QList<Member>> objects;
    // A null item gives a packTable array with no objects.
    if (item) {
        const auto weight = [&](int column) {
            QString text = item->value(column).toString();
            const qsizetype separator = text.indexOf(decimalSeparator);
            // Only the first separator goes: with ',' the text "1,250" reads 1250, but "1,250,5"
            // keeps a comma and reads 0.
            if (separator >= 0) {
                text.remove(separator, 1);
            }
            return wholeNumber(text);
        };
        objects.append({{QStringLiteral("id"), idText(item->value(0))},
                        {QStringLiteral("code"), JsonText::quoted(item->value(1).toString())},
                        {QStringLiteral("name"), JsonText::quoted(item->value(2).toString())},
                        {QStringLiteral("minGr"), weight(3)},
                        {QStringLiteral("maxGr"), weight(4)},
                        {QStringLiteral("tareGr"), weight(5)}});
    }
    return document(QStringLiteral("packTable"), objects);
}

QByteArray BuildOperatorsDocument(const QList<QVariantList>& operators)
{
    QList<QList<Member>> objects;
    for (const QVariantList& row : operators) {
        // The PIN is quoted as text rather than read as a number, so leading zeros are kept.
        objects.append({{QStringLiteral("id"), idText(row.value(0))},
                        {QStringLiteral("code"), JsonText::quoted(row.value(1).toString())},
                        {QStringLiteral("name"), JsonText::quoted(row.value(2).toString())},
                        {QStringLiteral("pin"), JsonText::quoted(row.value(3).toString())}});
    }
    return document(QStringLiteral("operatorTable"), objects);
}

bool SaveDocument(const QString& folder, const QString& fileName, const QByteArray& document,
                  QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure at
    // any step leaves the previous document as it was.
    QSaveFile file(folder + fileName);
    // The operators' document holds their PINs in clear: for the owner's eyes only.
    if (!file.open(QIODevice::WriteOnly) || !DataFolder::makePrivate(file) ||
        file.write(document) != document.size() || !file.commit()) {
        *error = QStringLiteral("Не удалось записать файл \"%1\": %2")
                     .arg(folder + fileName, file.errorString());
        return false;
    }
    return true;
}

} // namespace UploadDocuments
