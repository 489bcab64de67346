/*
 * Turns SQLite failures into one sentence in Russian that names the database file or its folder.
 * When the engine gave a message, a line of details for support follows. The three describe
 * overloads meet in the one taking a code and a text. The raw handle gives its extended code and
 * message; a QSqlError gives the native code that codeOf parses, and its text. sentenceFor chooses
 * the sentence from the primary code.
 */
#include "storage/DatabaseErrors.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

#include <sqlite3.h>

namespace DatabaseErrors {

namespace {

QString sentenceFor(int code, const QString& path)
{
    const QString file = QDir::toNativeSeparators(path);
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    // Extended codes keep their primary code in the low byte: SQLITE_IOERR_READ (266) masks to
    // SQLITE_IOERR (10) and gets the disk sentence.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("База данных \"%1\" занята другой программой. Закройте программу, "
                              "которая с ней работает (например, второе окно Кварнеля или "
                              "sqlite3), и повторите действие.")
            .arg(file);
    case SQLITE_FULL:
        return QStringLiteral("На диске не хватает места для базы данных \"%1\". Освободите "
                              "место на диске и повторите действие.")
            .arg(file);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("База данных \"%1\" доступна только для чтения. Проверьте, что у "
                              "вас есть право записи в этот файл и в папку \"%2\", и что диск "
                              "не защищён от записи.")
            .arg(file, folder);
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("Файл \"%1\" не является базой данных Кварнеля или повреждён. "
                              "Программа этот файл не изменяла. Закройте программу и перенесите "
                              "файл в другую папку: при следующем запуске будет создана новая "
                              "пустая база. Сохраните перенесённый файл для службы поддержки.")
            .arg(file);
    case SQLITE_CANTOPEN:
        return QStringLiteral("Не удалось открыть файл базы данных \"%1\". Проверьте, что папка "
                              "\"%2\" существует и у вас есть право записи в неё.")
            .arg(file, folder);
    case SQLITE_IOERR:
        return QStringLiteral("Ошибка чтения или записи файла базы данных \"%1\". Проверьте "
                              "диск и свободное место на нём и повторите действие.")
            .arg(file);
    // Unknown codes, and the 0 that codeOf returns for an unreadable code, get this generic
    // sentence.
    default: return QStringLiteral("Ошибка базы данных \"%1\".").arg(file);
    }
}

} // namespace

QString describe(int code, const QString& original, const QString& databasePath)
{
    QString text = sentenceFor(code, databasePath);
    // Whitespace-only engine text adds nothing; otherwise a blank line in CRLF form separates it
    // from the sentence.
    const QString detail = original.trimmed();
    if (!detail.isEmpty()) {
        text += QStringLiteral("\r\n\r\nСведения для службы поддержки: ") + detail;
    }
    return text;
}

QString describe(sqlite3* db, const QString& databasePath)
{
    // The extended code is passed whole; sentenceFor masks it.
    return describe(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)),
                    databasePath);
}

QString describe(const QSqlError& error, const QString& databasePath)
{
    return describe(codeOf(error), error.text(), databasePath);
}

int codeOf(const QSqlError& error)
{
    bool ok = false;
    // The native code arrives as text; empty or non-numeric text gives 0, hence the generic
    // sentence.
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code : 0;
}

} // namespace DatabaseErrors
