#pragma once

#include "TempDataHome.h"
#include "app/TMainForm.h"

#include <QDate>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// Runs the real main window on a fresh data folder. Tests may prepare the folder (seedSql)
// before startWindow(); message boxes and file dialogs are scripted and reset afterwards.
class MainFormFixture : public ::testing::Test {
protected:
    void TearDown() override;

    // Creates the data folder and runs statements on its database before the window starts.
    void seedSql(const QStringList& statements);
    TMainForm& startWindow();
    // Closes the window (shutdown) and starts a new one on the same folder.
    TMainForm& restartWindow();

    template <typename T> T* find(const QString& name) const
    {
        T* child = m_window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }

    // The fill-control view of the Отчеты sheet, as after a download.
    void showFillControl() const;
    // Registrations "(datetime, operatorCode, packCode, packName, weightGr, minGr, maxGr)"
    // stored in reportTable, the report period set to [from, to], then the fill-control view.
    void showFillControlOf(const QStringList& registrations, const QDate& from, const QDate& to);
    QString currentSheetName() const;
    // One column of the scales registry, row by row in key order.
    QStringList registry(const char* field) const;

    TempDataHome m_home;
    std::unique_ptr<TMainForm> m_window;
};
