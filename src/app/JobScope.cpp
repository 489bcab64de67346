/*
 * Ties one job to the Progress it is given: the constructor begins the job and, for PagesLocked,
 * locks the pages, and the destructor unlocks them and ends the job, so every way out of the scope
 * undoes both. The report methods pass a result to the user, through MessageBox for faults and the
 * status line for notes.
 */
#include "app/JobScope.h"

#include "app/MessageBox.h"
#include "storage/Outcome.h"
#include "storage/Progress.h"

#include <QDir>
#include <QFileInfo>

JobScope::JobScope(Progress& progress, QWidget* parent, Pages pages)
    : m_progress(progress), m_parent(parent), m_locked(pages == PagesLocked)
{
    m_progress.BeginJob();
    if (m_locked) {
        m_progress.LockPages(true);
    }
}

JobScope::~JobScope()
{
    // Pages are unlocked before EndJob. Since unlockPages clears m_locked, an earlier explicit
    // call is not repeated here.
    unlockPages();
    m_progress.EndJob();
}

void JobScope::unlockPages()
{
    if (m_locked) {
        m_progress.LockPages(false);
        m_locked = false;
    }
}

void JobScope::report(const Outcome& outcome, const QString& caption,
                      const QString& stoppedNote) const
{
    if (!outcome.ok()) {
        MessageBox::critical(m_parent, caption, outcome.error);
    }
    // A stop with no note given leaves the status line as it is.
    if (outcome.cancelled && !stoppedNote.isEmpty()) {
        m_progress.ShowNote(stoppedNote);
    }
}

void JobScope::reportDone(const QString& line) const
{
    m_progress.ShowNote(line);
}

void JobScope::reportSaved(const QString& path) const
{
    const QFileInfo file(path);
    m_progress.ShowFileNote(QStringLiteral("Сохранено: ") +
                                QDir::toNativeSeparators(file.absoluteFilePath()),
                            file.absolutePath());
}
