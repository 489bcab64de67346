#pragma once

#include <QString>

class Connection;

// The writes of one job in one transaction, committed when the job ends: a hundred units'
// outcomes written one by one would each wait for the disk on the window's thread. The
// commit itself runs aside (Lease::aside) while the window keeps answering. Inside a transaction of
// the caller's it does nothing of its own.
class WriteBatch {
public:
    explicit WriteBatch(Connection& connection);
    // Commits what is left uncommitted.
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // Ends the batch; false with the fault in the user's words when the commit failed, in
    // which case the batch's writes are rolled back.
    bool commit(QString* error);

private:
    Connection& m_connection;
    bool m_open = false;
};
