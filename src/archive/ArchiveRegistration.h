#pragma once

#include "archive/ArchiveTime.h"
#include "registrations/RawRegistration.h"

#include <string_view>

// A registration read back from the archive, column by column in the archive's order for
// reports ("regId, number, rawDate, ms, scalesCode, operatorCode, operatorName, packCode,
// packName, weightGr, minGr, maxGr, tareGr"), as the report writer takes it: the datetime
// text is the kept one, or the one the time gives back.
class ArchiveRegistration {
public:
    static constexpr int kColumns = 13;
    static constexpr int kRawDate = 2;
    static constexpr int kTime = 3;

    static bool isNumber(int column)
    {
        return column == 0 || column == 1 || column == kTime || column >= 9;
    }

    void setNumber(int column, qint64 value)
    {
        if (column == kTime) {
            m_ms = value;
        } else {
            m_registration.numbers[kFields[column]] = static_cast<qint32>(value);
        }
    }
    // `null`: no text kept (for the datetime: the time gives it back).
    void setText(int column, std::string_view text, bool null)
    {
        if (column == kRawDate) {
            m_rawDate = text;
            m_rawDateNull = null;
        } else {
            m_registration.texts[kFields[column] - RawRegistration::NumberFields] = text;
        }
    }

    const RawRegistration& get()
    {
        m_registration.texts[RawRegistration::Date - RawRegistration::NumberFields] =
            m_rawDateNull ? m_time.text(m_ms) : m_rawDate;
        return m_registration;
    }

private:
    static constexpr RawRegistration::Field kFields[kColumns] = {
        RawRegistration::RegId,        RawRegistration::Number,     RawRegistration::Date,
        RawRegistration::NoField,      RawRegistration::ScalesCode, RawRegistration::OperatorCode,
        RawRegistration::OperatorName, RawRegistration::PackCode,   RawRegistration::PackName,
        RawRegistration::WeightGr,     RawRegistration::MinGr,      RawRegistration::MaxGr,
        RawRegistration::TareGr};

    RawRegistration m_registration;
    ArchiveTime m_time;
    qint64 m_ms = ArchiveTime::kNoTime;
    std::string_view m_rawDate;
    bool m_rawDateNull = true;
};
