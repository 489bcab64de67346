#pragma once

#include <QtGlobal>

#include <cstddef>
#include <string_view>

// A registration in the units' own terms: six whole numbers and six UTF-8 texts. The texts are
// views into the buffers of whatever read it (the parser of a document's piece, a row of the
// archive), valid until that reader moves on.
struct RawRegistration {
    // The longest text a registration may hold: SQLite's own limit on a text, so that no
    // database of the program refuses one (or, worse, stores NULL instead) once it is read.
    static constexpr std::size_t kMaxTextBytes = 1000000000;

    enum Field {
        RegId,
        Number,
        WeightGr,
        MinGr,
        MaxGr,
        TareGr,
        NumberFields,
        Date = NumberFields,
        ScalesCode,
        PackCode,
        PackName,
        OperatorCode,
        OperatorName,
        AllFields,
        NoField = -1
    };

    qint32 numbers[NumberFields] = {};
    std::string_view texts[AllFields - NumberFields];

    qint32 number(Field field) const { return numbers[field]; }
    std::string_view text(Field field) const { return texts[field - NumberFields]; }
};
