#pragma once

#include <QWidget>

class Connection;
class Progress;
class QComboBox;
class QTabWidget;

// The report workspace: the units to download from, the period, and one report at a time.
class ReportsSheet : public QWidget {
    Q_OBJECT
public:
    ReportsSheet(Connection& connection, Progress& progress, QWidget* parent);

    // Start-up: brings the workspace into its first state (tabs of the report sheets hidden).
    void SetFirstState();
    void Enter() {}

    // The report choosers: "<Все>" and the catalogue's names; the first item selected, or
    // none when the catalogue is empty.
    void setGoodsChoice(const QStringList& items);
    void setOperatorChoice(const QStringList& items);

private:
    Connection& m_connection;
    Progress& m_progress;
    QTabWidget* m_reportPageControl;
    QComboBox* m_selectOperatorBox;
    QComboBox* m_selectGoodsBox;
};
