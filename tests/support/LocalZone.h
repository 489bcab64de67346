/*
 * Swaps the TZ environment variable for the lifetime of a LocalZone and calls tzset after each
 * change, so the C library's local-time functions follow it. The destructor restores the previous
 * value, or unsets TZ if it was not set.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Sets the process's local time zone for its lifetime.
class LocalZone {
public:
    explicit LocalZone(const char* zone)
        : m_previous(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (m_had) {
            qputenv("TZ", m_previous);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    QByteArray m_previous;
    bool m_had;
};
