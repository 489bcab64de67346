#pragma once

#include "scales/SearchingScales.h"

#include <QWidget>

class BusyAnimation;
class Connection;
class GridView;
class Progress;
class QLabel;
class QToolButton;
class ScalesList;
class TableList;

// The sheet "Весы": the registry of scales units with its tool bar, the status check
// ("Обновить") and deleting units.
class ScalesSheet : public QWidget {
    Q_OBJECT
public:
    ScalesSheet(Connection& connection, Progress& progress, ScalesList& scales,
                BusyAnimation& animation, QWidget* parent);

    // Start-up: opens the registry; an empty one disables the sheet's commands.
    bool OpenList(QString* error);
    bool hasRows() const;
    // Check boxes are written as they are clicked, so nothing is ever pending.
    void PostPending() {}
    // Entering the sheet: the upload and the grid follow whether the registry has units.
    void Enter();

    GridView* grid() const { return m_grid; }

    // Where the network search looks (the system's interfaces unless a test says otherwise).
    void setSearchSettings(const SearchSettings& settings) { m_searchSettings = settings; }

    // What the upload sends: the two catalogue lists, and where its documents are written.
    void setUploadSources(const TableList* goods, const TableList* operators,
                          const QString& dataFolder);

    void SetScalesControlsEnabled(bool on);
    // Sends the goods and operators catalogues to every unit ticked in the registry.
    void SaveToScalesButtonClick();
    // Three search runs over every usable network, then the found units are merged into the
    // registry. The pages stay locked for the whole command.
    void SearchScalesButtonClick();
    void DeleteScalesButtonClick();
    // A unit typed in by name and address, its status checked, added as the search adds one.
    void AddScalesButtonClick();
    // The current unit gets the name it is known by in the hall (also F2 in the grid).
    void RenameScalesButtonClick();
    void RefreshScalesButtonClick();
    // The "Сбор данных" window: which units the collector asks, how often, and how it went.
    void CollectionButtonClick();
    // Tests every unit with the busy animation over `grid` (none when null); the registry's
    // current row stays on the same connection. The pages are locked meanwhile, so no other
    // command can start in the middle. A refresh the user asked for ends with its line; one made
    // on entering a sheet says nothing, so the line of the last job the user started stays.
    enum RefreshLine { SayLine, Quiet };
    void RefreshScalesStatus(QWidget* grid, RefreshLine line = SayLine);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Enables the registry's commands when it has rows, disables them when it has none.
    void updateForRowCount();

    Connection& m_connection;
    Progress& m_progress;
    ScalesList& m_scales;
    BusyAnimation& m_animation;
    QToolButton* m_searchButton;
    QToolButton* m_deleteButton;
    QToolButton* m_refreshButton;
    QToolButton* m_addButton;
    QToolButton* m_renameButton;
    QToolButton* m_collectionButton;
    QLabel* m_operationLabel;
    QWidget* m_saveSpacer;
    QToolButton* m_saveButton;
    GridView* m_grid;
    SearchSettings m_searchSettings;
    const TableList* m_goods = nullptr;
    const TableList* m_operators = nullptr;
    QString m_dataFolder;
};
