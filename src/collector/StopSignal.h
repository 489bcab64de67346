#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (systemd's stop) and SIGINT (Ctrl+C) as a request to stop. The handler only sets a
// flag and writes a byte to a pipe: the flag is what a running cycle reads between its steps
// (stopped() is safe from any thread), the pipe wakes the event loop, which emits requested()
// so that a wait between cycles ends at once. One per program.
class StopSignal : public QObject {
    Q_OBJECT
public:
    explicit StopSignal(QObject* parent = nullptr);
    ~StopSignal() override;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // False when the pipe could not be made; the signals then end the program as usual.
    bool installed() const { return m_notifier != nullptr; }
    static bool stopped();

signals:
    void requested();

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};
