#pragma once

#include "export/WorkbookWriter.h"

#include <QString>

class Progress;

// A page of the report workspace as the sheet's save buttons see it: what its file is called,
// what heads it, in which formats it is saved and whether it has anything to save. The sheet
// forwards a save to the page shown.
class ReportPage {
public:
    enum Format { Excel, Json, Pdf };

    virtual ~ReportPage() = default;

    // The start of the file name proposed for it, as its navigation button reads.
    virtual QString stem() const = 0;
    // The caption of its frame: the stem and the period.
    virtual QString heading() const = 0;
    // The formats it is saved in: the workbook always, then JSON or PDF.
    virtual bool offers(Format format) const = 0;
    // Whether it has rows to save.
    virtual bool canSave() const = 0;
    // Writes it to `fileName`; a workbook also says how many texts it had to cut.
    virtual WorkbookResult save(Format format, const QString& fileName, Progress& progress) = 0;
};
