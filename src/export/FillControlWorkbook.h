#pragma once

#include "export/WorkbookWriter.h"

#include <QString>

#include <vector>

class Progress;
struct FillRow;

// The fill-control view as one worksheet laid out like the summary reports: the title band,
// the chooser line ("Оператор: <Все>"), the date line, an empty row, the header band, one row
// per goods code, then "Конец документа". Figures are numbers with the view's decimals; a
// figure the view shows as "—" is that text, and a row without a nominal leaves the cells
// that need one empty. The progress has one step per row ("Сохранение данных в Excel..."),
// then the compression stage; a stop removes the temporary file and keeps an earlier file.
WorkbookResult WriteFillControlWorkbook(const std::vector<FillRow>& rows, const QString& fileName,
                                        const WorkbookHeading& heading, Progress& progress);
