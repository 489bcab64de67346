/*
 * Presents fill-control rows to a table view and lets the user edit one column of it, the nominal.
 * setRows swaps in the rows and their shared registrations together. data reads every cell through
 * FillColumns, and the verdict column adds a short text, a colour, a dot icon and a full tooltip.
 * Only the nominal of a catalogue row is editable. setData parses the typed text, stores it
 * through Nominals::Set, judges the row again against the kept registrations, and then signals the
 * note, the changed row and rowJudged in that order.
 */
#include "app/sheets/FillControlModel.h"

#include "control/FillColumns.h"
#include "control/Nominals.h"
#include "text/GridText.h"

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

QString nominalRule()
{
    // One wording for the nominal rule, used both in the nominal tooltip and in the note that
    // refuses a typed value, with the upper bound taken from Nominals::kMaxGr.
    return QStringLiteral("Номинал — целое число граммов от 1 до %1").arg(Nominals::kMaxGr);
}

// The verdict's colour, so that a column of verdicts reads at a glance.
QColor verdictColour(FillJudgement::Verdict verdict)
{
    switch (verdict) {
    case FillJudgement::Verdict::Conforms: return QColor(0, 110, 0);
    case FillJudgement::Verdict::Fails: return QColor(180, 0, 0);
    // Any verdict other than Conforms or Fails, such as NoNominal or NoJudgement, is drawn grey.
    default: return QColor(128, 128, 128);
    }
}

// A dot of the verdict's colour: filled for a judgement, a ring where none could be made.
QIcon verdictIcon(FillJudgement::Verdict verdict)
{
    // The four dots are painted once, on the first call, and kept. The list is indexed by the
    // verdict's integer value, so the loop must paint them in the order of
    // FillJudgement::Verdict's values.
    static const auto icons = [] {
        QList<QIcon> painted;
        for (auto shown : {FillJudgement::Verdict::NoNominal, FillJudgement::Verdict::NoJudgement,
                           FillJudgement::Verdict::Conforms, FillJudgement::Verdict::Fails}) {
            QPixmap dot(12, 12);
            dot.fill(Qt::transparent);
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            const bool judged =
                shown == FillJudgement::Verdict::Conforms || shown == FillJudgement::Verdict::Fails;
            painter.setPen(QPen(verdictColour(shown), 1.5));
            painter.setBrush(judged ? QBrush(verdictColour(shown)) : QBrush());
            // A 9 px circle inset by 1.5 px keeps the 1.5 px pen inside the 12 px pixmap.
            painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
            painted << QIcon(dot);
        }
        return painted;
    }();
    return icons[static_cast<int>(verdict)];
}

// The verdict as the grid's cell shows it: a failure without its rules, which its tooltip
// gives in full.
QString shortVerdict(const FillJudgement& judgement)
{
    return judgement.verdict == FillJudgement::Verdict::Fails ? QStringLiteral("Не соответствует")
                                                              : judgement.verdictText();
}

} // namespace

FillControlModel::FillControlModel(Connection& connection, QObject* parent)
    : QAbstractTableModel(parent), m_connection(connection)
{
}

void FillControlModel::setRows(FillControlResult result)
{
    beginResetModel();
    m_rows = std::move(result.rows);
    // A result without registrations gets an empty set, which keeps samples() non-null as its
    // header promises.
    m_samples = result.samples ? std::move(result.samples) : std::make_shared<FillSamples>();
    endResetModel();
}

const FillRow* FillControlModel::row(int index) const
{
    // An index out of range gives null and never a bad reference. data and flags depend on this
    // for indexes that no longer exist.
    return index >= 0 && index < static_cast<int>(m_rows.size())
               ? &m_rows[static_cast<std::size_t>(index)]
               : nullptr;
}

int FillControlModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FillControlModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FillColumns::ColumnCount;
}

QVariant FillControlModel::data(const QModelIndex& index, int role) const
{
    const FillRow* shown = index.isValid() ? row(index.row()) : nullptr;
    if (shown == nullptr) {
        return QVariant();
    }
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // The display text is the column's text passed through GridText::shown. The edit role
        // below gives the raw text, so an editor opens on the plain value.
        return column == FillColumns::Verdict ? shortVerdict(shown->judgement)
                                              : GridText::shown(FillColumns::Text(*shown, column));
    case Qt::EditRole: return FillColumns::Text(*shown, column);
    case Qt::TextAlignmentRole:
        // Code, name and verdict keep the default alignment; every other column is numeric and
        // aligned right.
        return column == FillColumns::Code || column == FillColumns::Name ||
                       column == FillColumns::Verdict
                   ? QVariant()
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (column == FillColumns::Verdict &&
            (shown->judgement.verdict == FillJudgement::Verdict::Conforms ||
             shown->judgement.verdict == FillJudgement::Verdict::Fails)) {
            return QBrush(verdictColour(shown->judgement.verdict));
        }
        return QVariant();
    case Qt::DecorationRole:
        return column == FillColumns::Verdict ? verdictIcon(shown->judgement.verdict) : QVariant();
    case Qt::ToolTipRole:
        // On a row outside the catalogue, the nominal tooltip explains why the cell cannot be
        // edited.
        if (column == FillColumns::Nominal && !shown->inCatalogue) {
            return QStringLiteral("Номинал задаётся для товаров из справочника «Товары».");
        }
        if (column == FillColumns::Nominal) {
            return nominalRule() + QStringLiteral("; пустая ячейка — номинала нет.");
        }
        return column == FillColumns::Verdict ? shown->judgement.verdictText() : QVariant();
    default: return QVariant();
    }
}

QVariant FillControlModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return FillColumns::Title(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags FillControlModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const FillRow* shown = index.isValid() ? row(index.row()) : nullptr;
    if (shown != nullptr && shown->inCatalogue && index.column() == FillColumns::Nominal) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool FillControlModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Running the same flags check as the editor means a programmatic setData follows the same
    // rule, and the row index below is known to be in range.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) {
        return false;
    }
    FillRow& target = m_rows[static_cast<std::size_t>(index.row())];
    const QString text = value.toString().trimmed();
    std::optional<qint64> nominal;
    // An empty or blank entry leaves nominal empty, which clears the stored nominal.
    if (!text.isEmpty()) {
        bool whole = false;
        const qint64 grams = text.toLongLong(&whole);
        // Text such as "500.5" or "500 г" fails the parse, and "0" fails the range; both are
        // refused with a note.
        if (!whole || grams < 1 || grams > Nominals::kMaxGr) {
            // The cell keeps what it had; the user is told why.
            emit note(nominalRule() +
                      QStringLiteral("; «%1» не принят, номинал остался прежним.").arg(text));
            return false;
        }
        nominal = grams;
    }
    // Typing the value already set, or clearing an empty cell, counts as success with no database
    // write and no signals.
    if (nominal == target.judgement.nominalGr) {
        return true;
    }
    QString error;
    // The value is stored first. If storing fails, the row and its verdict stay as they were.
    if (!Nominals::Set(m_connection, target.code, nominal, &error)) {
        emit databaseError(error);
        return false;
    }
    // The row is judged again only after the store succeeds, so the verdict shown always matches
    // the stored nominal.
    Rejudge(target, *m_samples, nominal);
    emit note(nominal ? QStringLiteral("Номинал товара «%1» сохранен: %2 г.")
                            .arg(target.name, QString::number(*nominal))
                      : QStringLiteral("Номинал товара «%1» снят.").arg(target.name));
    // The whole row is reported changed, because a new nominal can change more cells than the
    // nominal itself.
    emit dataChanged(this->index(index.row(), 0),
                     this->index(index.row(), FillColumns::ColumnCount - 1));
    emit rowJudged(index.row());
    return true;
}
