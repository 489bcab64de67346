/*
 * Sends the goods and operators catalogues to each ticked scales unit. UploadCatalogues writes
 * both documents to the data folder, then runs UploadDocument once per document, and each pass
 * builds one asynchronous work per unit for UnitRunner. A work chains a status check, a clear
 * request and a file post, and every exit calls `finished`. Each exit records the unit online or
 * offline, unless a step was cancelled or the runner stopped. In the goods pass goodsDocumentFor
 * chooses, unit by unit, between the whole catalogue and a one-item document. Both passes add to
 * one failures list, which becomes the result's recorded error.
 */
#include "exchange/Upload.h"

#include "device/DeviceClient.h"
#include "device/UnitRunner.h"
#include "exchange/UploadDocuments.h"
#include "scales/ScalesList.h"
#include "scales/StatusCheck.h"
#include "storage/Connection.h"
#include "storage/Progress.h"
#include "storage/TableList.h"
#include "storage/WriteBatch.h"
#include "text/LocaleTexts.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSqlQuery>

namespace {
// Rows are read by position, so reordering these names changes what lands in each JSON member of
// the goods documents.
const QStringList kGoodsFields = {QStringLiteral("code"), QStringLiteral("name"),
                                  QStringLiteral("minGr"), QStringLiteral("maxGr"),
                                  QStringLiteral("tareGr")};
const QStringList kOperatorFields = {QStringLiteral("code"), QStringLiteral("name"),
                                     QStringLiteral("pin")};
} // namespace

Upload::Upload(Connection& connection, ScalesList& scales, const TableList& goods,
               const TableList& operators, Progress& progress, const QString& dataFolder)
    : m_connection(connection), m_scales(scales), m_goods(goods), m_operators(operators),
      m_progress(progress), m_dataFolder(dataFolder)
{
}

qint64 Upload::CountSelectedScales(Connection& connection, QString* error)
{
    return connection.count(QStringLiteral("SELECT COUNT(*) as cnt FROM scales WHERE used=1"),
                            error);
}

bool Upload::BuildGoodsDocument(QString* error)
{
    QString readError;
    const QList<QVariantList> goods = m_goods.allRows(kGoodsFields, &readError);
    // A read fault is told by a non-empty text, not by an empty list: an empty catalogue is still
    // written, as a document with an empty array.
    if (!readError.isEmpty()) {
        *error = readError;
        return false;
    }
    return UploadDocuments::SaveDocument(m_dataFolder, UploadDocuments::kGoodsFile,
                                         UploadDocuments::BuildGoodsDocument(goods), error);
}

bool Upload::BuildOperatorsDocument(QString* error)
{
    QString readError;
    const QList<QVariantList> operators = m_operators.allRows(kOperatorFields, &readError);
    if (!readError.isEmpty()) {
        *error = readError;
        return false;
    }
    return UploadDocuments::SaveDocument(m_dataFolder, UploadDocuments::kOperatorsFile,
                                         UploadDocuments::BuildOperatorsDocument(operators), error);
}

Upload::Document Upload::goodsDocumentFor(int row, const Document& catalogue)
{
    const QString activeGoods = m_scales.text(row, QStringLiteral("activeGoods"));
    QSqlQuery query(m_connection.database());
    query.prepare(QStringLiteral("SELECT COUNT(*) as cnt FROM packTable WHERE name=:name"));
    query.bindValue(QStringLiteral(":name"), activeGoods);
    // A failed count leaves this unit without a document rather than sending it the catalogue.
    if (!query.exec() || !query.next()) {
        return {};
    }
    // A name packTable does not hold gets the whole catalogue. `catalogue` itself has an empty
    // name when its file could not be read, and then the unit is skipped as well.
    if (query.value(QStringLiteral("cnt")).toLongLong() == 0) {
        return catalogue;
    }
    // Columns of a row: id, code, name, minGr, maxGr, tareGr.
    const QList<QVariantList> goods = m_goods.allRows(kGoodsFields);
    const auto named = std::find_if(goods.cbegin(), goods.cend(), [&](const QVariantList& item) {
        return item.value(2).toString() == activeGoods;
    });
    // The name is in packTable but not among the rows the goods list returns: the unit is skipped.
    if (named == goods.cend()) {
        return {};
    }
    // The item with that name's code; an item without a code is sent itself.
    const QString code = named->value(1).toString();
    auto chosen = named;
    // This search always finds a row, at worst `named` itself. An earlier row with the same code
    // wins, so two items coded "7" send whichever is listed first.
    if (!code.isEmpty()) {
        chosen = std::find_if(goods.cbegin(), goods.cend(), [&](const QVariantList& item) {
            return item.value(1).toString() == code;
        });
    }
    // Only the first character of the locale's decimal point is passed on; BuildOneGoodsDocument
    // strips it from the weights before reading them as whole numbers.
    const QByteArray document =
        UploadDocuments::BuildOneGoodsDocument(&*chosen, QLocale().decimalPoint().front());
    QString error;
    // Each answering unit overwrites the one-goods file here; UploadDocument saves the highest
    // row's copy again once the pass ends.
    if (!UploadDocuments::SaveDocument(m_dataFolder, UploadDocuments::kOneGoodsFile, document,
                                       &error)) {
        return {};
    }
    return {UploadDocuments::kOneGoodsFile, document};
}

Upload::Document Upload::readDocument(const QString& fileName) const
{
    // The folder is joined to the name with no separator added, so m_dataFolder must end with one.
    QFile file(m_dataFolder + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return {fileName, file.readAll()};
}

Upload::Result Upload::UploadCatalogues(const std::function<void(int, int)>& onFinished)
{
    Result result;
    // A document that cannot be written stops everything before any unit is touched.
    if (!BuildGoodsDocument(&result.error) || !BuildOperatorsDocument(&result.error) ||
        CountSelectedScales(m_connection) <= 0) {
        // With no ticked units, or a count below one, both documents are still written and the
        // result carries neither an error nor a cancel.
        return result;
    }
    QStringList failures;
    m_scales.startTally();
    int passesDone = 0;
    // Maps one pass's count onto both passes: with 3 units and 2 done in the operators pass, this
    // reports 1*3+2 = 5 of 6. passesDone is taken by reference, so raising it before the second
    // pass shifts that pass's counts.
    const auto counted = [&](int done, int total) {
        if (onFinished) {
            onFinished(passesDone * total + done, 2 * total);
        }
    };
    // A stopped goods pass means the operators pass never runs.
    result.cancelled = !UploadDocument(UploadDocuments::kGoodsFile, kGoodsPath, failures, counted);
    if (!result.cancelled) {
        ++passesDone;
        result.cancelled =
            !UploadDocument(UploadDocuments::kOperatorsFile, kOperatorsPath, failures, counted);
    }
    if (!failures.isEmpty()) {
        result.recorded.error = ScalesList::failuresText(failures);
    }
    return result;
}

bool Upload::UploadDocument(const QString& fileName, const QString& uploadPath,
                            QStringList& failures, const std::function<void(int, int)>& onFinished)
{
    DeviceClient client;
    UnitRunner runner(client, m_progress);
    // Swaps the first three characters for "clear": set_packTable becomes clear_packTable, and
    // set_operatorTable becomes clear_operatorTable.
    const QString clearPath = QStringLiteral("clear") + uploadPath.mid(3);
    // Only the goods pass picks a document per unit; the operators pass sends `whole` to every
    // unit.
    const bool goodsPass = uploadPath == kGoodsPath;
    // Read once for the whole pass: every unit that takes it gets the same bytes.
    const Document whole = readDocument(fileName);
    // The one-goods document left on disk is the last unit's in registry order, as when the
    // units were served one after another.
    int lastOneGoodsRow = -1;
    QByteArray lastOneGoods;

    // `reason`: why a unit got nothing, in a few words.
    const auto record = [&](int row, bool sent, const QString& reason = QString()) {
        m_scales.noteAnswer(row, sent, reason);
        // lastDate is set only on success, so a unit found offline keeps the time it last took a
        // document.
        QVariantMap values{
            {QStringLiteral("isOnline"), sent ? ScalesList::kOnline : ScalesList::kOffline}};
        if (sent) {
            values.insert(QStringLiteral("lastDate"),
                          LocaleTexts::dateTimeText(QDateTime::currentDateTime()));
        }
        m_scales.recordOutcome(row, values, failures);
    };
    // Works run later, inside runner.run. They and their nested callbacks use client, runner,
    // record and the other locals by reference, so every one of them must be done before this
    // function returns.
    std::vector<UnitRunner::Work> works;
    for (int row = 0; row < m_scales.rowCount(); ++row) {
        if (m_scales.text(row, QStringLiteral("used")) != QStringLiteral("1")) {
            continue;
        }
        // Copied into the work as they are now, because the work runs only after the loop has
        // finished.
        const QString connection = m_scales.text(row, QStringLiteral("connection"));
        const QString storedCode = m_scales.text(row, QStringLiteral("scalesCode"));
        works.push_back([&, row, connection, storedCode](const UnitRunner::Finished& finished) {
            RequestDeviceStatus(
                client, connection,
                [&, row, connection, storedCode, finished](const StatusCheck::Answer& status) {
                    // A cancelled check or a stopped runner records nothing: the unit keeps its
                    // former state but still counts as finished.
                    if (status.cancelled || runner.stopped()) {
                        return finished();
                    }
                    if (!status.ok()) {
                        record(row, false, status.reason);
                        return finished();
                    }
                    // A stored code of "-" accepts whatever code the unit reports; any other
                    // mismatch skips the unit.
                    if (storedCode != status.code && storedCode != QStringLiteral("-")) {
                        record(row, false, QStringLiteral("код весов изменился"));
                        return finished();
                    }
                    const Document document = goodsPass ? goodsDocumentFor(row, whole) : whole;
                    if (document.fileName.isEmpty()) {
                        record(row, false, QStringLiteral("не удалось составить документ"));
                        return finished();
                    }
                    // Keeps the highest row's document whatever order the units answer in: answers
                    // from rows 2, 5 and 3 leave row 5's.
                    if (document.fileName == UploadDocuments::kOneGoodsFile &&
                        row > lastOneGoodsRow) {
                        lastOneGoodsRow = row;
                        lastOneGoods = document.bytes;
                    }
                    // The unit's table is cleared before the post, and a failed clear leaves the
                    // document unsent.
                    client.deleteResource(
                        DeviceClient::url(connection, clearPath),
                        [&, row, connection, document,
                         finished](const DeviceClient::Reply& cleared) {
                            if (cleared.cancelled || runner.stopped()) {
                                return finished();
                            }
                            if (!cleared.ok) {
                                record(row, false, cleared.reason);
                                return finished();
                            }
                            // The document travels by value through the callbacks, so each unit
                            // posts its own bytes even while another unit's document is being
                            // made.
                            client.postFile(DeviceClient::url(connection, uploadPath),
                                            QStringLiteral("upload"), document.fileName,
                                            QStringLiteral("application/json"), document.bytes,
                                            [&, row, finished](const DeviceClient::Reply& posted) {
                                                // A cancelled post is not recorded, yet `finished`
                                                // still runs so the runner counts the unit.
                                                if (!posted.cancelled) {
                                                    record(row, posted.ok, posted.reason);
                                                }
                                                finished();
                                            });
                        });
                });
        });
    }
    WriteBatch batch(m_connection);
    const bool completed = runner.run(works, onFinished);
    // Runs whether or not the pass completed, adding the rows that could not be written to
    // `failures`.
    m_scales.finishOutcomes(batch, failures);
    // Rewrites the one-goods file with the highest row's document, whatever order the per-unit
    // saves ran in; an error here is not reported.
    if (lastOneGoodsRow >= 0) {
        QString error;
        UploadDocuments::SaveDocument(m_dataFolder, UploadDocuments::kOneGoodsFile, lastOneGoods,
                                      &error);
    }
    return completed;
}
