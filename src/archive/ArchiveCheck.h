#pragma once

#include <QString>

// The look at the archive file's pages before the program first writes to it in a run: an
// import, a removal or a send into a file with a damaged tree would spread the damage over
// the weighings still readable. SQLite's quick check reads every page, so it runs once per
// file per run (a file put in its place is a new file) and away from the calling thread.
namespace ArchiveCheck {

// True when the file at `path` may be written to; otherwise false with the reason in the
// user's words, SQLite's findings after it.
bool BeforeWriting(const QString& path, QString* error);

} // namespace ArchiveCheck
