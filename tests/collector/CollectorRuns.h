#pragma once

// Runs of the real collector process and what they left in the archive file, for the
// collector's tests.
#include "ScalesSimulator.h"
#include "archive/ArchiveFile.h"

#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace CollectorRuns {

// Only keeps a program that hangs from blocking the suite; nothing here is about speed.
inline constexpr int kWaitMs = 60000;
inline const QString kProgram = QStringLiteral(KVARNEL_BIN_DIR "/kvarnel-collector");

struct CollectorRun {
    int exitCode = -1; // -1: killed or did not end
    QString log;
};

inline CollectorRun collectOnce(const QString& folder)
{
    QProcess process;
    process.start(kProgram, {QStringLiteral("--once"), QStringLiteral("--data-dir"), folder});
    CollectorRun run;
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.log = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// "code|regId" of every registration a unit ever made, held or rolled over.
inline QStringList madeBy(const ScalesSimulator& units, int unit, const QString& code)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(units.url(unit, QStringLiteral("/get_simMade")))));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }
    QStringList keys;
    const QJsonArray table = QJsonDocument::fromJson(reply->readAll())
                                 .object()
                                 .value(QStringLiteral("reportTable"))
                                 .toArray();
    for (const QJsonValue& registration : table) {
        keys << code + QLatin1Char('|') +
                    QString::number(
                        registration.toObject().value(QStringLiteral("id")).toInteger());
    }
    return keys;
}

// What the archive file holds: how many rows per "code|regId", and its integrity check.
struct Archived {
    QHash<QString, int> rowsPerKey;
    QString integrity;
};

inline Archived archived(const QString& folder)
{
    const QString name = QStringLiteral("archive-peek");
    Archived result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(ArchiveFile::path(folder));
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT scalesCode || '|' || regId, count(*) "
                                              "FROM registrations GROUP BY 1")));
        while (query.next()) {
            result.rowsPerKey.insert(query.value(0).toString(), query.value(1).toInt());
        }
        EXPECT_TRUE(query.exec(QStringLiteral("PRAGMA integrity_check")));
        while (query.next()) {
            result.integrity += query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Every registration in `made` is archived, none of the archive's twice.
inline void expectEachOnce(const Archived& archive, const QStringList& made)
{
    EXPECT_EQ(archive.integrity, QStringLiteral("ok"));
    int missing = 0;
    for (const QString& key : made) {
        missing += archive.rowsPerKey.contains(key) ? 0 : 1;
    }
    EXPECT_EQ(missing, 0) << "of " << made.size();
    for (auto it = archive.rowsPerKey.cbegin(); it != archive.rowsPerKey.cend(); ++it) {
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    }
}

// How many registrations of the unit coded `code` the archive holds.
inline int archivedOf(const Archived& archive, const QString& code)
{
    int count = 0;
    for (auto it = archive.rowsPerKey.cbegin(); it != archive.rowsPerKey.cend(); ++it) {
        count += it.key().startsWith(code + QLatin1Char('|')) ? 1 : 0;
    }
    return count;
}

} // namespace CollectorRuns
