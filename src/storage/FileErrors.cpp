#include "storage/FileErrors.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace FileErrors {

namespace {

struct Cause {
    const char* text;   // the cause, after the file's name
    const char* advice; // what to do
};

// The system text is the C library's text for an error number, in whatever language it
// speaks; it is recognised by comparing with those texts.
bool saidBySystem(const QString& systemText, std::initializer_list<int> errors)
{
    for (const int error : errors) {
        if (systemText == QString::fromLocal8Bit(std::strerror(error))) {
            return true;
        }
    }
    return false;
}

Cause causeOf(const QString& systemText)
{
    if (saidBySystem(systemText, {ENOSPC, EDQUOT})) {
        return {"на диске нет свободного места", "Освободите место на диске и повторите действие."};
    }
    if (saidBySystem(systemText, {EFBIG})) {
        return {"файл слишком велик для этого диска", "Выберите другой диск."};
    }
    if (saidBySystem(systemText, {EACCES, EPERM})) {
        return {"нет права записи в этот файл или его папку",
                "Выберите другую папку или проверьте права на неё."};
    }
    if (saidBySystem(systemText, {EROFS})) {
        return {"диск доступен только для чтения", "Выберите другой диск."};
    }
    if (saidBySystem(systemText, {ENOENT, ENOTDIR})) {
        return {"папка не найдена", "Проверьте путь к файлу."};
    }
    if (saidBySystem(systemText, {EIO})) {
        return {"ошибка чтения или записи диска", "Проверьте диск и повторите действие."};
    }
    return {"ошибка записи на диск",
            "Проверьте диск и свободное место на нём и повторите действие."};
}

} // namespace

QString describe(const QString& failure, const QString& path, const QString& systemText)
{
    const Cause cause = causeOf(systemText);
    QString text = QStringLiteral("%1 \"%2\": %3. %4")
                       .arg(failure, QDir::toNativeSeparators(path), QString::fromUtf8(cause.text),
                            QString::fromUtf8(cause.advice));
    if (!systemText.trimmed().isEmpty()) {
        text += QStringLiteral("\r\n\r\nСведения для службы поддержки: ") + systemText.trimmed();
    }
    return text;
}

} // namespace FileErrors
