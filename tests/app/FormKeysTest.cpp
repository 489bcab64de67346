/*
 * Drives the goods and operators edit panels of the started main window only by key clicks, then
 * checks that the panel has closed and what row, if any, reached the database. Each FormCase names
 * a PageControl page, the add button to click, the panel that must open and a key script. press
 * splits that script into tokens and sends each one to whichever widget holds the focus at that
 * moment. stored reads back the row with the case's code, joined with "|", so an empty string
 * stands for no row. SetUp must have an active window before any key is sent, because press needs
 * a focus widget for every token.
 */
#include "MainFormFixture.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

// The keys of the goods and operators edit panels, typed into whatever field has the focus,
// as a user types them: only typed characters meet the fields' filters, Tab moves on, Enter
// saves and Esc cancels.
constexpr int kGoodsPage = 2;

// One parameter row. storedCode is looked up after the keys even when nothing should be saved, so
// the Esc cases check that their code is absent.
struct FormCase {
    const char* what;
    int sheet; // page of PageControl
    // addButton and panel are object names that find resolves in the window.
    const char* addButton;
    const char* panel;
    const char* keys;   // characters, or <Tab>, <Backtab>, <Enter>, <Esc>, <Ctrl+A>
    const char* stored; // the row with `storedCode`, fields joined by "|"; "" for none
    const char* storedCode;
};

// Tracing the second case: Backtab returns to the code field with "5" selected, so typing "56"
// replaces it. Two Tabs reach min weight, where Ctrl+A selects "999" and "4" replaces it. The tare
// is never typed and stays "0", giving "56|Oats|4|20|0".
const FormCase kCases[] = {
    {"goods: Tab moves from weight to weight, Enter saves", 2, "AddGoodsButton", "GoodsEditPanel",
     "55<Tab>Rice<Tab>995<Tab>1010<Tab>5<Enter>", "55|Rice|995|1010|5", "55"},
    {"goods: Backtab goes back (the text selected, as Tab leaves it), Ctrl+A selects", 2,
     "AddGoodsButton", "GoodsEditPanel",
     "5<Tab>Oats<Backtab>56<Tab><Tab>999<Ctrl+A>4<Tab>20<Enter>", "56|Oats|4|20|0", "56"},
    {"goods: Esc cancels, nothing stored", 2, "AddGoodsButton", "GoodsEditPanel",
     "57<Tab>Rye<Tab>995<Esc>", "", "57"},
    {"operators: Tab moves from code to name to PIN, Enter saves", 3, "AddOperatorButton",
     "OperatorEditPanel", "12<Tab>Ivanov<Tab>4321<Enter>", "12|Ivanov|4321", "12"},
    {"operators: Ctrl+A selects code and PIN to type over", 3, "AddOperatorButton",
     "OperatorEditPanel", "99<Ctrl+A>13<Tab>Sidorov<Tab>4321<Ctrl+A>77<Enter>", "13|Sidorov|77",
     "13"},
    {"operators: Esc cancels, nothing stored", 3, "AddOperatorButton", "OperatorEditPanel",
     "14<Tab>Orlov<Tab>55<Esc>", "", "14"},
};

// Lets gtest name a failing parameter by its what text instead of dumping the struct's bytes.
void PrintTo(const FormCase& form, std::ostream* out)
{
    *out << form.what;
}

class FormKeysTest : public MainFormFixture, public ::testing::WithParamInterface<FormCase> {
protected:
    void SetUp() override
    {
        startWindow();
        // A failed assert in SetUp stops the test before any key is sent to a window that has no
        // focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    static void press(const QString& keys)
    {
        // The bracketed form is tried first, so "55<Tab>R" yields "5", "5", "<Tab>", "R". A "<"
        // with no closing ">" falls through to "." as a plain character.
        static const QRegularExpression kToken(QStringLiteral("<[^>]+>|."));
        for (const QRegularExpressionMatch& token : kToken.globalMatch(keys)) {
            // The focus is read again for every token, because Tab, Backtab, Enter and Esc move it
            // or close the panel that held it.
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr) << token.captured().toStdString();
            const QString key = token.captured();
            if (key == QLatin1String("<Tab>")) {
                QTest::keyClick(focus, Qt::Key_Tab);
            } else if (key == QLatin1String("<Backtab>")) {
                // Sent with Shift held, as a real Shift+Tab would be.
                QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
            } else if (key == QLatin1String("<Enter>")) {
                QTest::keyClick(focus, Qt::Key_Return);
            } else if (key == QLatin1String("<Esc>")) {
                QTest::keyClick(focus, Qt::Key_Escape);
            } else if (key == QLatin1String("<Ctrl+A>")) {
                QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
            } else {
                // Every other token is one character from a script made only of ASCII letters and
                // digits, which toLatin1 passes through unchanged.
                QTest::keyClick(focus, key.front().toLatin1());
            }
        }
    }

    QString stored(int sheet, const QString& code) const
    {
        // The table is chosen only by whether the page equals kGoodsPage; any other page reads
        // operatorTable.
        const QString sql =
            sheet == kGoodsPage
                ? QStringLiteral("SELECT code, name, minGr, maxGr, tareGr FROM packTable "
                                 "WHERE code = :code")
                : QStringLiteral("SELECT code, name, pin FROM operatorTable "
                                 "WHERE code = :code");
        QSqlQuery query(m_window->connection().database());
        query.prepare(sql);
        query.bindValue(QStringLiteral(":code"), code);
        // A failed query and a missing row both give an empty string, which matches the "" of the
        // cancel cases.
        if (!query.exec() || !query.next()) {
            return QString();
        }
        QStringList fields;
        // Columns come in SELECT order, so "55|Rice|995|1010|5" reads as code, name, minGr, maxGr,
        // tareGr.
        for (int field = 0; field < query.record().count(); ++field) {
            fields << query.value(field).toString();
        }
        return fields.join(QLatin1Char('|'));
    }
};

TEST_P(FormKeysTest, KeysOfTheEditPanel)
{
    const FormCase& form = GetParam();
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(form.sheet);
    find<QToolButton>(QString::fromLatin1(form.addButton))->click();
    auto* panel = find<QWidget>(QString::fromLatin1(form.panel));
    ASSERT_TRUE(panel->isVisible());

    press(QString::fromLatin1(form.keys));

    // Enter and Esc must both close the panel, whether or not anything was saved.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(stored(form.sheet, QString::fromLatin1(form.storedCode)),
              QString::fromLatin1(form.stored));
}

// Creates one test instance for each entry of kCases.
INSTANTIATE_TEST_SUITE_P(Forms, FormKeysTest, ::testing::ValuesIn(kCases));

} // namespace
