#include "exchange/Upload.h"

#include "exchange/DeviceClient.h"
#include "exchange/UploadDocuments.h"
#include "scales/ScalesList.h"
#include "scales/StatusCheck.h"
#include "storage/Connection.h"
#include "storage/LocaleTexts.h"
#include "storage/Progress.h"
#include "storage/TableList.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSqlQuery>

namespace {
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

QString Upload::goodsFileFor(int row)
{
    const QString activeGoods = m_scales.text(row, QStringLiteral("activeGoods"));
    QSqlQuery query(m_connection.database());
    query.prepare(QStringLiteral("SELECT COUNT(*) as cnt FROM packTable WHERE name=:name"));
    query.bindValue(QStringLiteral(":name"), activeGoods);
    if (!query.exec() || !query.next()) {
        return QString();
    }
    if (query.value(QStringLiteral("cnt")).toLongLong() == 0) {
        return UploadDocuments::kGoodsFile;
    }
    // Columns of a row: id, code, name, minGr, maxGr, tareGr.
    const QList<QVariantList> goods = m_goods.allRows(kGoodsFields);
    const auto named = std::find_if(goods.cbegin(), goods.cend(), [&](const QVariantList& item) {
        return item.value(2).toString() == activeGoods;
    });
    if (named == goods.cend()) {
        return QString();
    }
    // The item with that name's code; an item without a code is sent itself.
    const QString code = named->value(1).toString();
    auto chosen = named;
    if (!code.isEmpty()) {
        chosen = std::find_if(goods.cbegin(), goods.cend(), [&](const QVariantList& item) {
            return item.value(1).toString() == code;
        });
    }
    QString error;
    const QByteArray document =
        UploadDocuments::BuildOneGoodsDocument(&*chosen, QLocale().decimalPoint().front());
    if (!UploadDocuments::SaveDocument(m_dataFolder, UploadDocuments::kOneGoodsFile, document,
                                       &error)) {
        return QString();
    }
    return UploadDocuments::kOneGoodsFile;
}

bool Upload::UploadDocument(const QString& fileName, const QString& uploadPath,
                            QStringList& failures)
{
    if (CountSelectedScales(m_connection) <= 0) {
        return false;
    }
    m_progress.LockPages(true);
    DeviceClient client;
    const QString clearPath = QStringLiteral("clear") + uploadPath.mid(3);
    for (int row = 0; row < m_scales.rowCount(); ++row) {
        if (m_scales.text(row, QStringLiteral("used")) != QStringLiteral("1")) {
            continue;
        }
        const QString connection = m_scales.text(row, QStringLiteral("connection"));
        const QString storedCode = m_scales.text(row, QStringLiteral("scalesCode"));
        QString answer;
        QString reportedCode;
        bool sent = RequestDeviceStatus(connection, &answer, &reportedCode) == 0 &&
                    (storedCode == reportedCode || storedCode == QStringLiteral("-"));
        QString file;
        if (sent) {
            file = uploadPath == kGoodsPath ? goodsFileFor(row) : fileName;
        }
        QFile document(m_dataFolder + file);
        sent = sent && !file.isEmpty() && document.open(QIODevice::ReadOnly);
        if (sent) {
            const QByteArray bytes = document.readAll();
            sent =
                client.deleteResource(DeviceClient::url(connection, clearPath)).ok &&
                client
                    .postFile(DeviceClient::url(connection, uploadPath), QStringLiteral("upload"),
                              file, QStringLiteral("application/json"), bytes)
                    .ok;
        }
        QVariantMap values{
            {QStringLiteral("isOnline"), sent ? ScalesList::kOnline : ScalesList::kOffline}};
        if (sent) {
            values.insert(QStringLiteral("lastDate"),
                          LocaleTexts::dateTimeText(QDateTime::currentDateTime()));
        }
        m_scales.recordOutcome(row, values, failures);
    }
    m_progress.LockPages(false);
    return true;
}
