#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

struct RawRegistration;

// Registrations the list shows from elsewhere than reportTable (a long period left in the
// archive), read a page at a time in the list's order.
class RegistrationPages {
public:
    virtual ~RegistrationPages() = default;

    virtual qint64 rows() const = 0;
    // Hands rows [first, first + count) to `row` in order; false with the reason when the
    // source fails.
    virtual bool read(qint64 first, int count,
                      const std::function<void(const RawRegistration&)>& row, QString* error) = 0;
};
