#pragma once

#include "storage/Connection.h"
#include "storage/Database.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A real database file with the seven tables in a temporary folder, opened with the
// program's connection settings.
class TempDatabase {
public:
    TempDatabase()
    {
        m_folder = m_dir.path() + QLatin1Char('/');
        EnsureSchema(m_folder);
        QString error;
        EXPECT_TRUE(m_connection.open(m_folder, &error)) << error.toStdString();
    }

    Connection& connection() { return m_connection; }
    QString folder() const { return m_folder; }

    void exec(const QString& sql)
    {
        QSqlQuery query(m_connection.database());
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
    }

    QVariant scalar(const QString& sql)
    {
        QSqlQuery query(m_connection.database());
        if (!query.exec(sql) || !query.next()) {
            return QVariant();
        }
        return query.value(0);
    }

private:
    QTemporaryDir m_dir;
    QString m_folder;
    Connection m_connection;
};
