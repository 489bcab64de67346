#pragma once

#include <QString>

class FillControlCharts;
class FillControlModel;

// The fill-control view as a PDF on A4 landscape: the title, the chooser and date lines, the
// table (its header repeated on every page it runs over), then the charts of the chosen row as
// the window shows them. Written under a temporary name beside the target and put in its place
// only once complete, so a failure keeps an earlier file. Returns the fault in the user's
// words; empty when the file was saved.
QString WriteFillControlPdf(const QString& fileName, const QString& title,
                            const QString& chooserLine, const FillControlModel& model,
                            const FillControlCharts& charts);
