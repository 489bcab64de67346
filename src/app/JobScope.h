#pragma once

#include <QString>

class Progress;
class QWidget;
struct Outcome;

// One long job as the window runs it: "Отмена" (and Esc) offered while it lives, the pages
// locked when asked; both undone on every way out. It is also the one place where a job's
// outcome reaches the user: a fault in an error box, a stop in the status line.
class JobScope {
public:
    enum Pages { PagesOpen, PagesLocked };

    JobScope(Progress& progress, QWidget* parent, Pages pages = PagesOpen);
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

    // The pages open again before the scope ends.
    void unlockPages();

    // A fault as an error box with `caption`; a stop as `stoppedNote` in the status line.
    void report(const Outcome& outcome, const QString& caption,
                const QString& stoppedNote = QString()) const;

    // What a finished job did, in the status line until the next job says otherwise.
    void reportDone(const QString& line) const;
    // A finished job's file: "Сохранено: <path>" and the way to its folder, until the next job.
    void reportSaved(const QString& path) const;

private:
    Progress& m_progress;
    QWidget* m_parent;
    bool m_locked;
};
