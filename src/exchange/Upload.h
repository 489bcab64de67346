#pragma once

#include "storage/Outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class Connection;
class Progress;
class ScalesList;
class TableList;

// The upload of the goods and operators catalogues to the units ticked for it. Each unit
// is status-checked first; a unit whose stored code differs from the one it reports (unless
// the stored code is "-") gets nothing. Then its table is cleared and the document posted.
class Upload {
public:
    static inline const QString kGoodsPath = QStringLiteral("set_packTable");
    static inline const QString kOperatorsPath = QStringLiteral("set_operatorTable");

    Upload(Connection& connection, ScalesList& scales, const TableList& goods,
           const TableList& operators, Progress& progress, const QString& dataFolder);

    // The number of units ticked for the upload; -1 with the database's text when the query
    // fails.
    static qint64 CountSelectedScales(Connection& connection, QString* error = nullptr);

    // error: a document could not be made, and no unit was touched. cancelled: the units not
    // yet served keep their state.
    struct Result : Outcome {
        // error: the units' rows that could not be written (ScalesList::failuresText); the
        // units themselves were served.
        Outcome recorded;
    };

    // Writes packTable.json and operatorTable.json from the catalogues in their present order
    // (whatever search filter the goods list carries), then sends the goods document to every
    // ticked unit and the operators document after it, each pass side by side. Each unit is
    // status-checked, cleared and sent the document, and recorded "В сети" with the time in
    // lastDate, or "Не в сети". `onFinished(done, total)` counts over both passes: `total` is
    // twice the ticked units.
    Result UploadCatalogues(const std::function<void(int done, int total)>& onFinished = {});

private:
    bool BuildGoodsDocument(QString* error);
    bool BuildOperatorsDocument(QString* error);
    // One document (fileName in the data folder) to every ticked unit; false when stopped.
    bool UploadDocument(const QString& fileName, const QString& uploadPath, QStringList& failures,
                        const std::function<void(int done, int total)>& onFinished);

    struct Document {
        QString fileName; // empty: none could be made
        QByteArray bytes;
    };

    // The goods document for one unit: the whole catalogue, or onegoods.json with the item
    // its activeGoods names. None when that document cannot be made: the unit is skipped
    // rather than sent another unit's goods.
    Document goodsDocumentFor(int row, const Document& catalogue);
    Document readDocument(const QString& fileName) const;

    Connection& m_connection;
    ScalesList& m_scales;
    const TableList& m_goods;
    const TableList& m_operators;
    Progress& m_progress;
    QString m_dataFolder;
};
