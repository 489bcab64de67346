#pragma once

#include "collector/SettingsSource.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class Progress;
class StopSignal;

// The collector at work: a cycle, a wait of the interval, again, until a stop signal. The
// settings are read afresh before every cycle (the console may have changed the choice, the
// interval or switched collection off). A signal during the wait ends the program at once;
// during a cycle the cycle reads it between its steps, ends with every unit's work committed
// or rolled back whole, and the program ends after it.
class CollectorLoop : public QObject {
    Q_OBJECT
public:
    // `intervalMinutes` > 0 overrides the settings' interval.
    CollectorLoop(const QString& dataFolder, int intervalMinutes, Progress& progress,
                  StopSignal& stop);

    // Runs the first cycle as soon as the event loop runs.
    void start();

    // One cycle now, or the line saying why it is skipped. False when the cycle could not run.
    bool runOnce();

signals:
    void finished();

private:
    void runCycle();
    void onStopRequested();

    QString m_dataFolder;
    int m_intervalOverride;
    Progress& m_progress;
    SettingsSource m_settings;
    QTimer m_wait;
    bool m_running = false;
    QElapsedTimer m_sinceReadied;
    static constexpr qint64 kReadyEveryMs = 10 * 60 * 1000;
    int m_intervalMinutes = 0;
};
