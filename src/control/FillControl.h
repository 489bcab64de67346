#pragma once

#include "control/FillGroup.h"
#include "control/FillJudgement.h"
#include "control/FillSamples.h"
#include "storage/Outcome.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class Connection;
class Progress;
class TableList;

// One goods code of the fill-control view: its registrations and their judgement.
struct FillRow {
    QString code;
    QString name;
    bool inCatalogue = false; // only a code the catalogue carries can be given a nominal
    quint32 slot = 0;         // its group's number among the samples
    FillGroup group;
    FillJudgement judgement;
};

// After a fault (in the user's words) or a stop there are no rows.
struct FillControlResult : Outcome {
    std::vector<FillRow> rows;
    // The registrations of every row, shared with whoever shows or charts the rows.
    std::shared_ptr<const FillSamples> samples;
};

// The fill-control view of reportTable: one pass in key order through the C API over the
// registrations of the operator the chooser names (the first of the operators list with
// exactly that name; any other text, "<Все>" among them, takes every operator), grouped by
// goods code. Rows: the catalogue's codes that have registrations, in the goods list's order,
// then codes the catalogue lacks in the order of their first registration, then the
// registrations without a code. A code's name is the catalogue's, else that of its first
// registration. Each row is judged against its code's nominal.
FillControlResult BuildFillControl(Connection& connection, const TableList& goods,
                                   const TableList& operators, const QString& chooserText,
                                   Progress& progress);

// Judges a row again against another nominal (none to clear it).
void Rejudge(FillRow& row, const FillSamples& samples, std::optional<qint64> nominalGr);
