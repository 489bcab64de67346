#pragma once

#include <QFileDevice>
#include <QString>

// The per-user folder that holds the database, the log and the exchanged documents. The
// documents sent to the units carry the operators' PINs in clear, so the folders this
// program creates and the files it writes there are readable by their owner only. A folder
// that exists already keeps its mode: it is the user's.
namespace DataFolder {

inline constexpr QFileDevice::Permissions kPrivateFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Finds the folder, creating "Tovlin" and "Kvarnel" (and the user's data location itself)
// when missing. The result always ends with a separator. A folder that cannot be created
// leaves the reason, in the user's words, in `error`.
QString locate(QString* error = nullptr);

// Makes `locate` give `folder` instead, creating it and its missing parents owner-only (the
// command line's --data-dir: two sites on one computer, a copy of a user's data for support).
// Empty: the user's folder again.
void setOverride(const QString& folder);

// Gives an open file the owner-only mode.
bool makePrivate(QFileDevice& file);

// Creates an empty owner-only file when there is none yet, so that whatever fills it later
// (the database engine, which gives its journal the same mode) keeps that mode.
bool createPrivateFile(const QString& path);

} // namespace DataFolder
