#include "exchange/Download.h"

#include "exchange/DeviceClient.h"
#include "scales/ScalesList.h"
#include "scales/StatusCheck.h"
#include "storage/Connection.h"
#include "storage/DataFolder.h"
#include "storage/FileErrors.h"
#include "storage/LocaleTexts.h"
#include "storage/Progress.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <ctime>

namespace {
// The system's millisecond tick counter, as an unsigned 32-bit count.
quint32 tickCount()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<quint32>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}
} // namespace

Download::Download(Connection& connection, ScalesList& scales, Progress& progress,
                   const QString& dataFolder)
    : m_connection(connection), m_scales(scales), m_progress(progress), m_dataFolder(dataFolder)
{
}

qint64 Download::CountTickedScales(Connection& connection, QString* error)
{
    return connection.count(
        QStringLiteral("SELECT COUNT(*) as cnt FROM scales WHERE usedForRegs=1"), error);
}

QString Download::PeriodQuery(const QDate& start, const QDate& end)
{
    return QStringLiteral("fromDateTime=") + start.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral("%2000:00:00&toDateTime=") + end.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral("%2023:59:59");
}

QString Download::DocumentName(const QString& folder, quint32 tick)
{
    const QString stem = QStringLiteral("reg") + QString::number(tick);
    QString name = stem + QStringLiteral(".json");
    for (int copy = 1; QFile::exists(folder + name); ++copy) {
        name = stem + QLatin1Char('-') + QString::number(copy) + QStringLiteral(".json");
    }
    return name;
}

void Download::deleteOldDocuments()
{
    const QDir folder(m_dataFolder);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (name.startsWith(QStringLiteral("reg"), Qt::CaseInsensitive)) {
            // A file that cannot be deleted stays; the run goes on.
            QFile::remove(folder.filePath(name));
        }
    }
}

Download::Result Download::DownloadRegistrations(const QDate& start, const QDate& end)
{
    Result result;
    deleteOldDocuments();
    const QString query = QStringLiteral("get_reportTable?") + PeriodQuery(start, end);
    DeviceClient client;
    m_progress.BeginProgress(static_cast<int>(qMax<qint64>(0, CountTickedScales(m_connection))),
                             QStringLiteral("Выгрузка данных..."));
    for (int row = 0; row < m_scales.rowCount(); ++row) {
        if (m_scales.text(row, QStringLiteral("usedForRegs")) != QStringLiteral("1")) {
            continue;
        }
        const QString connection = m_scales.text(row, QStringLiteral("connection"));
        const QString storedCode = m_scales.text(row, QStringLiteral("scalesCode"));
        QString answer;
        QString reportedCode;
        bool ok = RequestDeviceStatus(connection, &answer, &reportedCode) == 0;
        QString localFailure; // the unit answered, this computer could not keep the answer
        if (ok) {
            // The body goes to a name the import does not take until it is complete.
            const QString partial = m_dataFolder + QStringLiteral(".download.part");
            DataFolder::createPrivateFile(partial);
            const DeviceClient::Reply reply =
                client.getToFile(DeviceClient::url(connection, query), "application/json", partial);
            ok = reply.ok;
            if (reply.localFailure) {
                localFailure = reply.error;
            }
            const QString name = DocumentName(m_dataFolder, tickCount());
            QFile document(partial);
            if (ok && !document.rename(m_dataFolder + name)) {
                ok = false;
                localFailure = document.errorString();
            }
            QFile::remove(partial);
            if (ok) {
                result.unitOfDocument.insert(name, m_scales.unitLabel(row));
            }
        }
        if (!localFailure.isEmpty()) {
            // Not the unit's fault: it stays as its status check found it.
            m_scales.recordOutcome(row,
                                   {{QStringLiteral("isOnline"), ScalesList::kOnline},
                                    {QStringLiteral("regsStatus"), QStringLiteral("Ошибка")}},
                                   result.errors);
            result.errors << FileErrors::describe(
                QStringLiteral("Не удалось сохранить регистрации весов %1 в папку")
                    .arg(m_scales.unitLabel(row)),
                m_dataFolder, localFailure);
            // The next units' answers would fare no better; they keep their state.
            m_progress.StepProgress();
            break;
        }
        if (ok) {
            m_scales.recordOutcome(
                row,
                {{QStringLiteral("isOnline"), ScalesList::kOnline},
                 {QStringLiteral("lastRegsDate"),
                  QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                      LocaleTexts::longTimeText(QTime::currentTime())},
                 {QStringLiteral("scalesCode"),
                  storedCode == reportedCode ? storedCode : QStringLiteral("-")},
                 {QStringLiteral("regsStatus"), QStringLiteral("OK")}},
                result.errors);
        } else {
            m_scales.recordOutcome(row,
                                   {{QStringLiteral("isOnline"), ScalesList::kOffline},
                                    {QStringLiteral("regsStatus"), QStringLiteral("Ошибка")}},
                                   result.errors);
        }
        m_progress.StepProgress();
    }
    m_progress.EndProgress();
    return result;
}
