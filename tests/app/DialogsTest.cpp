/*
 * Checks the test doubles behind the program's message boxes and save dialog, and the two outcomes
 * of the help button. MessageBox and FileDialog give scripted answers and record each call, and
 * the tests read those records back. The help test adds a UrlCatcher to see what the program would
 * open instead of opening it.
 */
#include "MainFormFixture.h"
#include "UrlCatcher.h"
#include "app/FileDialog.h"
#include "app/HelpCommand.h"
#include "app/MessageBox.h"

#include <QFile>
#include <QToolButton>
#include <QUrl>

namespace {

using DialogsTest = MainFormFixture;

TEST_F(DialogsTest, MessageBoxesTakeScriptedAnswersAndRecordWhatWasShown)
{
    // The scripted Yes is used by the next question only, so the call after it falls back to No.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    EXPECT_EQ(MessageBox::question(nullptr, QStringLiteral("Удаление"), QStringLiteral("Удалить?")),
              QMessageBox::Yes);
    // Unscripted questions take the safe default.
    EXPECT_EQ(MessageBox::question(nullptr, QStringLiteral("Удаление"), QStringLiteral("Удалить?")),
              QMessageBox::No);
    MessageBox::critical(nullptr, QStringLiteral("Ошибка"), QStringLiteral("Текст"));
    // Three entries: both questions, the unscripted one included, and the error box; the questions
    // carry no icon, while the error box is marked Critical.
    ASSERT_EQ(MessageBox::shown().size(), 3);
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(MessageBox::last().icon, QMessageBox::Critical);
    EXPECT_EQ(MessageBox::shown().first().icon, QMessageBox::NoIcon);
}

TEST_F(DialogsTest, SaveDialogAddsTheDefaultSuffixAndCancelGivesNothing)
{
    const FileDialog::SaveRequest request{QStringLiteral("Сохранить файл Excel"),
                                          QStringLiteral("Отчет"), QStringLiteral("xlsx"),
                                          QStringLiteral("Файл в формате Excel"), QString()};
    // The scripted name has no suffix, so the request's "xlsx" is appended with a dot.
    FileDialog::setNextFileName(QStringLiteral("/tmp/Отчет"));
    EXPECT_EQ(FileDialog::getSaveFileName(nullptr, request), QStringLiteral("/tmp/Отчет.xlsx"));
    EXPECT_EQ(FileDialog::lastRequest().title, QStringLiteral("Сохранить файл Excel"));
    // Nothing is scripted for this second call, which reads as a cancelled dialog and gives an
    // empty string.
    EXPECT_EQ(FileDialog::getSaveFileName(nullptr, request), QString());
}

TEST_F(DialogsTest, HelpOpensTheFileBesideTheProgramOrSaysWhyNot)
{
    startWindow();
    auto* helpButton = find<QToolButton>(QStringLiteral("HelpButton"));
    const QString path = HelpCommand::helpFilePath();
    // With the file removed, the first click can only report it missing.
    QFile::remove(path);

    helpButton->click();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_TRUE(MessageBox::last().text.startsWith(QStringLiteral("Файл справки не найден")));

    UrlCatcher catcher;
    QFile help(path);
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    helpButton->click();
    QFile::remove(path);
    // An empty file is enough: the second click opens it through the catcher and adds no box, so
    // the count stays at the one from the first click.
    EXPECT_EQ(MessageBox::shown().size(), 1);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first(), QUrl::fromLocalFile(path));
}

} // namespace
