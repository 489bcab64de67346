#pragma once

#include "ArchiveFixture.h"
#include "PostgresServer.h"
#include "archive/ArchiveSettings.h"
#include "archive/ServerSession.h"

#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <functional>

// One real server for a suite's tests, each test with a database of its own.
class ServerFixture : public ArchiveFixture {
protected:
    static void SetUpTestSuite()
    {
        s_server = new PostgresServer;
        if (!s_server->start(&s_whyNot)) {
            s_whyNot = QStringLiteral("no PostgreSQL server: ") + s_whyNot;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    // Skips without a server, starts again one that an earlier test stopped, and names the
    // test's database; a test (or a derived SetUp) creates it.
    void SetUp() override
    {
        if (!s_whyNot.isEmpty()) {
            GTEST_SKIP() << s_whyNot.toStdString();
        }
        if (!s_server->isRunning()) {
            ASSERT_TRUE(s_server->startAgain(&s_whyNot)) << s_whyNot.toStdString();
        }
        nextDatabase();
    }
    void TearDown() override { ServerSession::setLimits({}); }
    bool setUpStopped() const { return IsSkipped() || HasFatalFailure(); }

    void nextDatabase()
    {
        static int databases = 0;
        m_databaseName = QStringLiteral("archive%1").arg(++databases);
    }
    void createDatabase()
    {
        QString error;
        ASSERT_TRUE(s_server->createDatabase(m_databaseName, &error)) << error.toStdString();
    }

    ArchiveSettings settings(const QString& user = QString()) const
    {
        ArchiveSettings settings = s_server->archiveSettings(m_databaseName);
        if (!user.isEmpty()) {
            settings.user = user;
        }
        return settings;
    }
    // Makes `console` keep its archive on the test's database.
    void useServer(Connection& console, const QString& user = QString())
    {
        QString error;
        ASSERT_TRUE(settings(user).save(console, &error)) << error.toStdString();
    }

    QString onServer(const QString& sql, const QString& database = QString())
    {
        QString error;
        const QString output =
            s_server->psql(database.isEmpty() ? m_databaseName : database, sql, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return output;
    }

    static inline PostgresServer* s_server = nullptr;
    static inline QString s_whyNot;
    QString m_databaseName;
};

// Another connection holding the archive's table in an open transaction, as a stalled program
// would. The server ends that session by itself after a while, so that a job which cannot give
// up still ends.
class TableLock {
public:
    explicit TableLock(const ArchiveSettings& settings)
    {
        const QByteArray info = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
                                    .arg(settings.host)
                                    .arg(settings.port)
                                    .arg(settings.database, settings.user)
                                    .toUtf8();
        m_pg = PQconnectdb(info.constData());
        for (const char* sql : {"SET idle_in_transaction_session_timeout = '20s'", "BEGIN",
                                "LOCK TABLE registrations IN ACCESS EXCLUSIVE MODE"}) {
            expect(sql, PGRES_COMMAND_OK);
        }
    }
    ~TableLock() { PQfinish(m_pg); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    // Whether another session waits for the table.
    bool someoneWaits()
    {
        PGresult* result = PQexec(m_pg, "SELECT count(*) FROM pg_locks WHERE NOT granted AND "
                                        "relation = 'registrations'::regclass");
        const bool waits = PQresultStatus(result) == PGRES_TUPLES_OK &&
                           QByteArray(PQgetvalue(result, 0, 0)).toInt() > 0;
        PQclear(result);
        return waits;
    }
    void release() { PQclear(PQexec(m_pg, "ROLLBACK")); }

private:
    void expect(const char* sql, ExecStatusType status)
    {
        PGresult* result = PQexec(m_pg, sql);
        EXPECT_EQ(PQresultStatus(result), status) << PQerrorMessage(m_pg);
        PQclear(result);
    }

    PGconn* m_pg = nullptr;
};

// Calls `then` once, on this thread's event loop (which a job keeps turning while it waits),
// as soon as someone waits for the lock.
class WhenWaiting {
public:
    WhenWaiting(TableLock& lock, std::function<void()> then) : m_then(std::move(then))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, &lock] {
            if (lock.someoneWaits()) {
                m_poll.stop();
                m_then();
            }
        });
        m_poll.start(20);
    }

private:
    QTimer m_poll;
    std::function<void()> m_then;
};
