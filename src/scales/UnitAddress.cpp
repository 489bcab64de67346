/*
 * Turns a hand-typed unit address into the canonical "a.b.c.d:port" text, or returns empty with a
 * reason in *why. Normalise trims the text, splits it at colons, checks the four dotted parts
 * through decimal, refuses a first number of 0 or 224 and above, takes the given port or the
 * default, then rebuilds the text from the parsed numbers. Rebuilding makes equal addresses give
 * equal keys. refuse lets every failure set its reason and return the empty result in one
 * statement.
 */
#include "scales/UnitAddress.h"

#include <QStringList>

namespace UnitAddress {

namespace {

// A decimal number of at most `digits` digits within [low, high], or -1.
int decimal(const QString& text, int digits, int low, int high)
{
    // Empty text and too many digits fail before toInt sees them: with digits 3, "0255" is refused
    // though its value is in range.
    if (text.isEmpty() || text.size() > digits) {
        return -1;
    }
    // Only ASCII digits pass, so signs and spaces are refused here rather than left to toInt.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
    }
    const int value = text.toInt();
    return value >= low && value <= high ? value : -1;
}

QString refuse(QString* why, const QString& reason)
{
    *why = reason;
    return QString();
}

} // namespace

// why must not be null: every path writes it, refuse on failure and clear() on success.
QString Normalise(const QString& text, QString* why)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return refuse(why, QStringLiteral("Введите адрес весов, например 192.168.1.20:5001."));
    }
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    if (parts.size() > 2) {
        return refuse(why, QStringLiteral("В адресе «%1» больше одного двоеточия. Введите адрес "
                                          "IPv4 и порт, например 192.168.1.20:5001.")
                               .arg(trimmed));
    }
    const QStringList octets = parts[0].split(QLatin1Char('.'));
    QList<int> numbers;
    for (const QString& octet : octets) {
        numbers << decimal(octet, 3, 0, 255);
    }
    if (octets.size() != 4 || numbers.contains(-1)) {
        return refuse(why, QStringLiteral("«%1» — не адрес IPv4. Нужны четыре числа от 0 до 255 "
                                          "через точку, например 192.168.1.20.")
                               .arg(parts[0]));
    }
    // "This network", multicast, reserved and broadcast: none of them is one unit's address.
    if (numbers[0] == 0 || numbers[0] >= 224) {
        return refuse(why, QStringLiteral("Адрес %1 не может принадлежать одним весам. Введите "
                                          "адрес весов, как он указан в их настройках.")
                               .arg(parts[0]));
    }
    int port = kDefaultPort;
    if (parts.size() == 2) {
        // "5001" passes; "0" and "70000" fall outside the range, and "005001" has six digits.
        port = decimal(parts[1], 5, 1, 65535);
        if (port < 0) {
            return refuse(why, QStringLiteral("Порт «%1» — не число от 1 до 65535. Порт весов "
                                              "обычно 5001.")
                                   .arg(parts[1]));
        }
    }
    QStringList canonical;
    for (int number : numbers) {
        canonical << QString::number(number);
    }
    // Cleared so that a reason left from an earlier refusal does not go with a good result.
    why->clear();
    return canonical.join(QLatin1Char('.')) + QLatin1Char(':') + QString::number(port);
}

} // namespace UnitAddress
