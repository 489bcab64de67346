#include "storage/Log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

TEST(LogTest, LinesCarryLocalDateTimeAndEndWithCrLf)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    QString error;
    ASSERT_TRUE(Log::startEmpty(folder, &error));
    EXPECT_EQ(readAll(folder + QStringLiteral("tLog.txt")), QByteArray());

    WriteLog(QStringLiteral("Found 2 networks"));
    WriteLog(QStringLiteral("Scales found: 1"));
    const QString text = QString::fromLocal8Bit(readAll(Log::filePath()));
    // Russian short date, blank, long time, blank, message, CR LF.
    static const QRegularExpression lines(QStringLiteral(
        "^\\d\\d\\.\\d\\d\\.\\d{4} \\d{1,2}:\\d\\d:\\d\\d Found 2 networks\r\n"
        "\\d\\d\\.\\d\\d\\.\\d{4} \\d{1,2}:\\d\\d:\\d\\d Scales found: 1\r\n$"));
    EXPECT_TRUE(lines.match(text).hasMatch()) << text.toStdString();

    // A new start empties the log.
    ASSERT_TRUE(Log::startEmpty(folder, &error));
    EXPECT_EQ(readAll(Log::filePath()), QByteArray());
}

TEST(LogTest, FailuresAreSilent)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    QString error;
    // A folder in the log's place: the log cannot be created, even by root.
    ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("tLog.txt")));
    EXPECT_FALSE(Log::startEmpty(folder, &error));
    EXPECT_FALSE(error.isEmpty());
    WriteLog(QStringLiteral("lost line")); // must neither throw nor crash
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("tLog.txt")).isDir());
}

} // namespace
