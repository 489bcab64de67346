#pragma once

#include "control/FillControl.h"

#include <QAbstractTableModel>

class Connection;

// The rows of the fill-control view. The nominal quantity is edited in place, for codes the
// goods catalogue carries: whole grams, an empty cell for none. A new nominal is stored at
// once and the row judged again; a text that is no nominal is refused with the reason.
class FillControlModel : public QAbstractTableModel {
    Q_OBJECT
public:
    FillControlModel(Connection& connection, QObject* parent);

    void setRows(FillControlResult result);
    const std::vector<FillRow>& rows() const { return m_rows; }
    // The registrations of the rows; never null.
    const FillSamples& samples() const { return *m_samples; }
    const FillRow* row(int index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // A nominal could not be stored: the fault in the user's words.
    void databaseError(const QString& error);
    // What became of a nominal typed: stored, cleared, or refused and why.
    void note(const QString& text);
    // A row's nominal changed and it was judged again.
    void rowJudged(int row);

private:
    Connection& m_connection;
    std::vector<FillRow> m_rows;
    std::shared_ptr<const FillSamples> m_samples = std::make_shared<FillSamples>();
};
