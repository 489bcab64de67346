#include "ScreenshotRun.h"

#include "ShotData.h"
#include "app/MessageBox.h"
#include "app/TMainForm.h"
#include "app/sheets/GridView.h"
#include "storage/Database.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kSettleTimeoutMs = 10000;
// The second unit answers this late, so that a status check lasts long enough for the
// progress display to come up; still well within the console's time-out.
constexpr int kSlowUnitMs = 600;
constexpr QSize kLargeWindow(1400, 820);
namespace Tab {
enum { Scales, Reports, Goods, Operators };
}

void complain(const QString& text)
{
    std::fprintf(stderr, "kvarnel-screenshots: %s\n", qPrintable(text));
}

// A loopback port where nothing listens: the unit there is "Не в сети" at once.
quint16 silentPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 9;
    }
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

ScreenshotRun::ScreenshotRun(const QString& outputFolder, const QString& simulatorPath)
    : m_output(outputFolder), m_simulatorPath(simulatorPath)
{
}

ScreenshotRun::~ScreenshotRun()
{
    closeWindow();
    if (m_simulator.state() != QProcess::NotRunning) {
        m_simulator.terminate();
        if (!m_simulator.waitForFinished(3000)) {
            m_simulator.kill();
            m_simulator.waitForFinished(3000);
        }
    }
}

bool ScreenshotRun::prepareHome()
{
    if (!m_home.isValid() || !QDir().mkpath(m_output)) {
        complain(QStringLiteral("no temporary folder, or cannot create %1").arg(m_output));
        return false;
    }
    // The program finds its data through XDG_DATA_HOME: a fresh folder, never the user's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    // Nor the user's settings: the window's remembered place stays theirs.
    const QString config = m_home.filePath(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    return true;
}

bool ScreenshotRun::startSimulator()
{
    const QString document = m_home.filePath(QStringLiteral("registrations.json"));
    QFile file(document);
    if (!file.open(QIODevice::WriteOnly) || file.write(ShotData::registrationDocument()) < 0) {
        complain(QStringLiteral("cannot write %1").arg(document));
        return false;
    }
    file.close();
    m_simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_simulator.start(m_simulatorPath,
                      {QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-udp"),
                       QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--codes"),
                       QStringLiteral("%1,%2").arg(QString::fromLatin1(ShotData::kFirstUnitCode),
                                                   QString::fromLatin1(ShotData::kSecondUnitCode)),
                       QStringLiteral("--unit-latency"), QStringLiteral("1:%1").arg(kSlowUnitMs),
                       QStringLiteral("--report-file"), document, QStringLiteral("--upload-dir"),
                       m_home.filePath(QStringLiteral("uploads"))});
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!m_simulator.canReadLine() && m_simulator.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        m_simulator.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
    // "listening http://127.0.0.1:PORT udp - units PORT,PORT2 upload-dir DIR"
    const QString line = QString::fromUtf8(m_simulator.readLine()).trimmed();
    static const QRegularExpression pattern(
        QStringLiteral("^listening http://127\\.0\\.0\\.1:\\d+ udp \\S+ units (\\d+),(\\d+) "));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch()) {
        complain(
            QStringLiteral("the simulator %1 did not start: \"%2\"").arg(m_simulatorPath, line));
        return false;
    }
    m_firstPort = static_cast<quint16>(match.captured(1).toUInt());
    m_secondPort = static_cast<quint16>(match.captured(2).toUInt());
    return true;
}

bool ScreenshotRun::seed(const QStringList& statements)
{
    const QString folder =
        QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Tovlin/Kvarnel/"));
    if (!QDir().mkpath(folder) || !EnsureSchema(folder).opened) {
        complain(QStringLiteral("cannot make the database in %1").arg(folder));
        return false;
    }
    const QString connectionName = QStringLiteral("screenshots-seed");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(folder + QStringLiteral("Kvarnel.db"));
        ok = db.open();
        for (const QString& statement : statements) {
            QSqlQuery query(db);
            if (ok && !query.exec(statement)) {
                complain(query.lastError().text() + QStringLiteral(": ") + statement);
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return ok;
}

TMainForm& ScreenshotRun::openWindow()
{
    m_window = std::make_unique<TMainForm>();
    m_window->resize(m_window->minimumSize());
    m_window->show();
    settle();
    return *m_window;
}

void ScreenshotRun::closeWindow()
{
    if (m_window) {
        m_window->close();
        m_window.reset();
    }
}

bool ScreenshotRun::click(const QString& name)
{
    auto* button = m_window->findChild<QAbstractButton*>(name);
    if (!button || !button->isEnabled()) {
        complain(QStringLiteral("no button %1 to press").arg(name));
        return false;
    }
    button->click();
    settle();
    return true;
}

void ScreenshotRun::openRow(GridView* grid, int row)
{
    // A click makes the row current, the double click opens it for editing.
    const QPoint cell = grid->visualRect(grid->model()->index(row, 1)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
    settle();
}

void ScreenshotRun::showSheet(int sheet)
{
    m_window->findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(sheet);
    settle();
}

void ScreenshotRun::settle()
{
    auto* panel = m_window->findChild<QWidget*>(QStringLiteral("ProgressPanel"));
    auto* linger = panel ? panel->findChild<QTimer*>(QStringLiteral("HideTimer")) : nullptr;
    const QDeadlineTimer deadline(kSettleTimeoutMs);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The commands run to their end before click() returns: a panel left waiting to hide
        // belongs to a finished job, and it may go at once instead of a second later.
        if (panel && panel->isVisible() && linger && linger->isActive()) {
            linger->stop();
            panel->hide();
        }
        if (panel && panel->isVisible()) {
            QThread::msleep(20);
        }
    } while (panel && panel->isVisible() && !deadline.hasExpired());
    QCoreApplication::processEvents();
}

bool ScreenshotRun::quiet(const char* step)
{
    if (MessageBox::shown().isEmpty()) {
        return true;
    }
    for (const MessageBox::Shown& box : MessageBox::shown()) {
        complain(QStringLiteral("%1: message \"%2\": %3")
                     .arg(QString::fromLatin1(step), box.caption, box.text));
    }
    return false;
}

bool ScreenshotRun::save(QWidget* widget, const QString& fileName)
{
    const QString path = QDir(m_output).filePath(fileName);
    if (!widget->grab().toImage().save(path, "PNG")) {
        complain(QStringLiteral("cannot write %1").arg(path));
        return false;
    }
    return true;
}

bool ScreenshotRun::exec()
{
    MessageBox::setTestMode(true);
    if (!prepareHome()) {
        return false;
    }

    // The very first start: an empty data folder, no units yet.
    openWindow();
    if (!quiet("first start") || !save(m_window.get(), QStringLiteral("first-start.png"))) {
        return false;
    }
    closeWindow();

    if (!startSimulator() || !seed(ShotData::catalogueSql()) ||
        !seed(ShotData::unitsSql(m_firstPort, m_secondPort, silentPort()))) {
        return false;
    }
    // With units in the list the window starts on the goods.
    openWindow();
    auto* goodsGrid = m_window->findChild<GridView*>(QStringLiteral("GoodsGrid"));
    if (!save(m_window.get(), QStringLiteral("goods.png"))) {
        return false;
    }
    openRow(goodsGrid, 1);
    if (!save(m_window.get(), QStringLiteral("goods-edit.png")) ||
        !click(QStringLiteral("CancelGoodsButton"))) {
        return false;
    }

    showSheet(Tab::Operators);
    auto* operatorsGrid = m_window->findChild<GridView*>(QStringLiteral("OperatorsGrid"));
    if (!save(m_window.get(), QStringLiteral("operators.png"))) {
        return false;
    }
    openRow(operatorsGrid, 0);
    if (!save(m_window.get(), QStringLiteral("operators-edit.png")) ||
        !click(QStringLiteral("CancelOperatorButton"))) {
        return false;
    }

    // Entering the scales sheet checks every unit; "Обновить" does it again, and the slow
    // unit keeps it going long enough to show the progress display with its "Отмена".
    showSheet(Tab::Scales);
    bool progressShown = false;
    QTimer::singleShot(kSlowUnitMs * 3 / 4, m_window.get(), [&] {
        auto* panel = m_window->findChild<QWidget*>(QStringLiteral("ProgressPanel"));
        progressShown =
            panel && panel->isVisible() && save(m_window.get(), QStringLiteral("progress.png"));
    });
    if (!click(QStringLiteral("RefreshScalesButton"))) {
        return false;
    }
    if (!progressShown) {
        complain(QStringLiteral("the status check ended before the progress display showed"));
        return false;
    }
    if (!click(QStringLiteral("SaveToScalesButton")) || !quiet("upload") ||
        !save(m_window.get(), QStringLiteral("scales.png"))) {
        return false;
    }

    // The day's registrations from the first line, and the four views of them.
    showSheet(Tab::Reports);
    for (const char* name : {"ReportScalesStartDateEdit", "ReportScalesEndDateEdit"}) {
        m_window->findChild<QDateEdit*>(QString::fromLatin1(name))->setDate(ShotData::kDay);
    }
    if (!click(QStringLiteral("DownloadReportButton")) || !quiet("download") ||
        !save(m_window.get(), QStringLiteral("reports-regs.png"))) {
        return false;
    }
    const struct {
        const char* button;
        const char* picture;
    } views[] = {
        {"ReportGotoOperatorsButton", "reports-operators.png"},
        {"ReportGotoGoodsButton", "reports-goods.png"},
        {"ReportGotoControlButton", "fill-control.png"},
    };
    for (const auto& view : views) {
        if (!click(QString::fromLatin1(view.button)) || !quiet(view.button) ||
            !save(m_window.get(), QString::fromLatin1(view.picture))) {
            return false;
        }
    }
    // The fill control has more columns and charts than the smallest window shows at ease:
    // once more in a larger window, with the failing goods item chosen.
    m_window->resize(kLargeWindow);
    settle();
    auto* controlGrid = m_window->findChild<GridView*>(QStringLiteral("ReportControlGrid"));
    QTest::mouseClick(controlGrid->viewport(), Qt::LeftButton, {},
                      controlGrid->visualRect(controlGrid->model()->index(1, 1)).center());
    // Scrolled to the last figures: the code and the name stay.
    const QHeaderView* header = controlGrid->horizontalHeader();
    controlGrid->scrollTo(
        controlGrid->model()->index(1, header->logicalIndex(header->count() - 1)));
    settle();
    return save(m_window.get(), QStringLiteral("fill-control-large.png"));
}
