#pragma once

// What the tests of the workbook writers share: the workbook read back by openpyxl, checks
// of its cells, and a progress display that records its calls.
#include "storage/Progress.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace WorkbookChecks {

// Records the calls in order, so pairing and counts can be checked.
class RecordingProgress : public Progress {
public:
    void LockPages(bool lock) override { calls << (lock ? "lock" : "unlock"); }
    void BeginProgress(int total, const QString& caption) override
    {
        calls << QStringLiteral("begin %1 %2").arg(total).arg(caption);
    }
    void StepProgress() override { ++steps; }
    void AdvanceProgress(int completed) override { advances << completed; }
    void EndProgress() override { calls << "end"; }

    QStringList calls;
    int steps = 0;
    QList<int> advances;
};

// Reads the active worksheet back with openpyxl: every cell that has a value or a style,
// the column widths and the active cell.
inline const char* kReader = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
cells = {}
for row in ws.iter_rows():
    for c in row:
        solid = c.fill.fill_type == "solid"
        if c.value is None and not solid and not c.font.b:
            continue
        v = c.value
        if hasattr(v, "isoformat"):
            v = v.isoformat(sep=" ")
        cells[c.coordinate] = {"v": v, "t": type(c.value).__name__, "fmt": c.number_format,
                               "fill": c.fill.fgColor.rgb[-6:] if solid else "",
                               "bold": bool(c.font.b), "size": c.font.sz}
widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
print(json.dumps({"cells": cells, "widths": widths, "sheets": len(wb.worksheets),
                  "active": ws.sheet_view.selection[0].activeCell}, ensure_ascii=False))
)";

inline QString pythonProgram()
{
    // The Debian interpreter is the one that has python3-openpyxl.
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
               ? QStringLiteral("/usr/bin/python3")
               : QStringLiteral("python3");
}

inline QJsonObject readWorkbook(const QString& fileName)
{
    QProcess process;
    process.start(pythonProgram(), {QStringLiteral("-c"), QString::fromUtf8(kReader), fileName});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonDocument document = QJsonDocument::fromJson(process.readAllStandardOutput());
    EXPECT_TRUE(document.isObject());
    return document.object();
}

inline QJsonObject cell(const QJsonObject& workbook, const char* coordinate)
{
    return workbook[QStringLiteral("cells")].toObject()[QLatin1String(coordinate)].toObject();
}

inline QString columnName(int index)
{
    return QString(QChar(u'A' + index));
}

inline void expectBand(const QJsonObject& workbook, int row, int columns, const char* fill)
{
    for (int column = 0; column < columns; ++column) {
        const QString coordinate = columnName(column) + QString::number(row);
        const QJsonObject styled =
            workbook[QStringLiteral("cells")].toObject()[coordinate].toObject();
        EXPECT_EQ(styled[QStringLiteral("fill")].toString(), QLatin1String(fill))
            << coordinate.toStdString();
        EXPECT_TRUE(styled[QStringLiteral("bold")].toBool()) << coordinate.toStdString();
    }
}

inline void expectDateLine(const QJsonObject& workbook, const char* coordinate)
{
    const QString text = cell(workbook, coordinate)[QStringLiteral("v")].toString();
    static const QRegularExpression pattern(
        QStringLiteral("^Дата формирования документа: \\d\\d\\.\\d\\d\\.\\d{4} "
                       "([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d$"));
    EXPECT_TRUE(pattern.match(text).hasMatch()) << text.toStdString();
}

} // namespace WorkbookChecks
