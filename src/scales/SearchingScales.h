#pragma once

#include "scales/USock.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// The directed broadcast address of the interface's network (address OR NOT netmask).
QString CalcBroadcastAddress(const QString& address, const QString& netmask);

// The computer's first IPv4 address by its host name; empty when it cannot be found.
QString GetLocalIpAddress();

// What the search thread hands to the window. The window sets NeedToSearch before a run;
// the thread clears it (release) after its last write to the found lists, and the window
// reads the lists only after it has seen it cleared (acquire).
struct SearchState {
    std::atomic<bool> NeedToSearch{false};
    QStringList FoundScalesList;   // address:port of every answer of every run
    QStringList FoundScalesIdList; // the code of each answer, at the same index

    void setScanningText(const QString& text);
    QString scanningText() const;

private:
    mutable std::mutex m_scanningLock;
    QString m_scanningText;
};

// How a search is made: the interfaces to search, the discovery port and the answer window.
struct SearchSettings {
    std::function<USock::InterfaceList()> interfaces = &USock::systemInterfaces;
    quint16 port = 5001;
    int answerWindowMs = 2000;
};

// One search run on a thread of its own: when NeedToSearch is set it asks every usable
// interface's network and collects the answers into the state's found lists, logging each
// step; then it idles until it is stopped.
class TScalesThread {
public:
    TScalesThread(SearchState& state, const SearchSettings& settings);
    ~TScalesThread();
    TScalesThread(const TScalesThread&) = delete;
    TScalesThread& operator=(const TScalesThread&) = delete;

    void start();
    // Asks the thread to stop and waits until it has ended.
    void stop();

private:
    void Execute();
    void search();
    bool waitAnswers();

    SearchState& m_state;
    SearchSettings m_settings;
    std::atomic<bool> m_terminated{false};
    std::thread m_thread;
    QString m_localAddress;
    QStringList m_tmpScalesList;
    QStringList m_tmpScalesIdList;
};
