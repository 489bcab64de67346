/*
 * Test helpers over a real database. QueryRows runs one statement on a Connection and flattens
 * each result row into a single "|"-joined string. TempDatabase creates the schema in a fresh
 * temporary folder through EnsureSchema, then opens a Connection there. Tests add rows with exec,
 * read one value with scalar, and read whole tables with QueryRows.
 */
#pragma once

#include "storage/Connection.h"
#include "storage/Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The rows of a query, each as its values joined by "|".
inline QStringList QueryRows(Connection& connection, const QString& sql)
{
    QStringList rows;
    QSqlQuery query(connection.database());
    // A failed statement is reported but does not stop the test; next() then finds no row, so an
    // empty list comes back.
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    while (query.next()) {
        QStringList values;
        for (int index = 0; index < query.record().count(); ++index) {
            values << query.value(index).toString();
        }
        // Values pass through QVariant::toString, so a NULL shows as nothing between separators;
        // for example, 1, NULL, "a" gives "1||a".
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// A real database file with the seven tables in a temporary folder, opened with the
// program's connection settings.
class TempDatabase {
public:
    TempDatabase()
    {
        m_folder = m_dir.path() + QLatin1Char('/');
        EnsureSchema(m_folder);
        QString error;
        // The schema is written before the open. A failed open fails the test with the
        // connection's error text but still leaves the object built.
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
        // A failed statement and a statement with no row both give an invalid QVariant.
        if (!query.exec(sql) || !query.next()) {
            return QVariant();
        }
        return query.value(0);
    }

private:
    // Declared first, so the folder exists before m_connection is built. Members are destroyed in
    // reverse order, so the folder also outlives the connection.
    QTemporaryDir m_dir;
    QString m_folder;
    Connection m_connection;
};
