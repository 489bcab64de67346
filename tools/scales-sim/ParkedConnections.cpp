/*
 * Keeps connections told to hang without tying up the HTTP library's workers. park() duplicates a
 * connection's descriptor, puts an unconnected socket under the old number and records the
 * duplicate. run() polls the recorded duplicates together with a wake pipe and closes each one
 * whose client has gone, and stop() closes the rest and ends run(). One mutex guards the list and
 * the stopped flag, and open() must succeed first because every other method uses the pipe.
 */
#include "ParkedConnections.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The duplicates still listed belong to this object; the pipe ends are closed only if open()
// created them.
ParkedConnections::~ParkedConnections()
{
    for (const int descriptor : m_parked) {
        close(descriptor);
    }
    for (const int descriptor : m_wake) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
}

bool ParkedConnections::open(std::string* error)
{
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool ParkedConnections::park(int descriptor)
{
    const int standIn = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (standIn < 0) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    // Once stop() has run, kept is -1 and park() returns false, so a late request cannot leave
    // behind a descriptor that nobody will close.
    const int kept = m_stopped ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    // dup3 swaps the number over in one step: the library's thread never sees it closed.
    if (kept < 0 || dup3(standIn, descriptor, O_CLOEXEC) < 0) {
        // On failure the library's descriptor is left untouched and any duplicate is closed, so
        // nothing leaks.
        if (kept >= 0) {
            close(kept);
        }
        close(standIn);
        return false;
    }
    close(standIn);
    m_parked.push_back(kept);
    // Makes run() rebuild its poll set so that the new descriptor is watched.
    wake();
    return true;
}

void ParkedConnections::run()
{
    std::vector<pollfd> watched;
    char discarded[4096];
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped) {
                return;
            }
            // Slot 0 is always the wake pipe. The set is copied out so that poll() can wait
            // without holding the lock.
            watched.assign(1, pollfd{m_wake[0], POLLIN, 0});
            for (const int descriptor : m_parked) {
                watched.push_back(pollfd{descriptor, POLLIN | POLLRDHUP, 0});
            }
        }
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("scales-sim: watching hanging connections");
            return;
        }
        // The pipe is non-blocking, so this drains every pending wake byte and stops when the pipe
        // is empty instead of blocking.
        while (read(m_wake[0], discarded, sizeof discarded) > 0) {
        }
        // Under the lock: stop() may have closed the parked descriptors meanwhile, and their
        // numbers may already name something else.
        std::lock_guard lock(m_mutex);
        for (std::size_t index = 1; index < watched.size(); ++index) {
            const pollfd& entry = watched[index];
            if (entry.revents == 0 ||
                std::find(m_parked.begin(), m_parked.end(), entry.fd) == m_parked.end()) {
                continue;
            }
            // Whatever the client sends meanwhile is read and dropped; only its leaving counts.
            const ssize_t size = recv(entry.fd, discarded, sizeof discarded, MSG_DONTWAIT);
            // A recv of 0 means the client closed the connection; EAGAIN only means nothing is
            // waiting to be read.
            const bool open = size > 0 || (size < 0 && (errno == EAGAIN || errno == EINTR));
            if (!open || (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                std::erase(m_parked, entry.fd);
                close(entry.fd);
            }
        }
    }
}

void ParkedConnections::stop()
{
    std::lock_guard lock(m_mutex);
    // The flag is set under the same lock that park() takes, so nothing is added after the list is
    // cleared.
    m_stopped = true;
    for (const int descriptor : m_parked) {
        // shutdown ends the connection itself, not only this descriptor's reference to it.
        shutdown(descriptor, SHUT_RDWR);
        close(descriptor);
    }
    m_parked.clear();
    wake();
}

void ParkedConnections::wake()
{
    // The byte's value is ignored; run() only needs the pipe to become readable.
    const char signal = 1;
    // A full pipe already wakes the watcher.
    [[maybe_unused]] const ssize_t written = write(m_wake[1], &signal, 1);
}
