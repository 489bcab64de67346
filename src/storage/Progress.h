#pragma once

#include <QString>

// The progress display as long operations see it. The window implements it; the engine
// calls it without knowing any widget, and a program without a window gives it its own
// meaning (a log line, nothing at all). Work on the window's thread keeps the window answering
// through these calls; work that leaves the thread waits through Aside instead.
class Progress {
public:
    virtual ~Progress() = default;

    // Disables (true) or enables (false) the main page control.
    virtual void LockPages(bool lock) = 0;
    // Shows the panel with an empty bar of total steps and the caption.
    virtual void BeginProgress(int total, const QString& caption) = 0;
    // Advances the bar by one step and lets the window process its messages.
    virtual void StepProgress() = 0;
    // Moves the bar to `completed` steps and lets the window process its messages when it
    // has not done so for a while. Called again with the same count it only keeps the window
    // answering, for work whose steps are far apart (the walk over a document).
    virtual void AdvanceProgress(int completed) { (void)completed; }
    // Lets the window process its messages when it has not done so for a while, the bar left
    // as it is: for a long pass on this thread whose rows are no steps of the bar (a report's
    // scan of reportTable).
    virtual void KeepAnswering() {}
    // Hides the panel one second later.
    virtual void EndProgress() = 0;

    // A job the user may stop begins or ends ("Отмена" on the display, Esc). Jobs may nest;
    // a stop asked for holds until the outermost one ends. Every job checks Cancelled()
    // between its steps and, when set, undoes what its contract says and ends quietly.
    virtual void BeginJob() {}
    virtual void EndJob() {}
    virtual bool Cancelled() const { return false; }

    // A note for the status line: something the user should know that needs no box.
    virtual void ShowNote(const QString& note) { (void)note; }
    // A note about a file the job wrote: a window also offers to open `folder`, which holds it.
    virtual void ShowFileNote(const QString& note, const QString& folder)
    {
        (void)folder;
        ShowNote(note);
    }
};

// A progress display nobody sees, for work that shows none (a reader of documents in memory,
// the preparation of an import without documents).
class NoProgress : public Progress {
public:
    void LockPages(bool) override {}
    void BeginProgress(int, const QString&) override {}
    void StepProgress() override {}
    void EndProgress() override {}
};
