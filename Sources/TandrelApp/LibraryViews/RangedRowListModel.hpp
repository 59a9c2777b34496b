#pragma once

#include <QAbstractListModel>

#include <cstddef>
#include <utility>
#include <vector>

namespace tandrel {

// A list model whose rows are replaced by ranges: the rows that the old and the new list share at
// the start and at the end (by `Row::sameRecord`) stay, the rest are removed and inserted, and a
// kept row that differs (by `==`) reports a change of just that row. So delegates, scroll position
// and selection survive an update. Main thread only.
template <typename Row>
class RangedRowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

protected:
    const std::vector<Row>& rows() const { return rows_; }
    // The row at a valid index of this model; null for any other index.
    const Row* rowAt(const QModelIndex& index) const
    {
        if (!index.isValid() || index.parent().isValid() || index.row() < 0 ||
            static_cast<std::size_t>(index.row()) >= rows_.size()) {
            return nullptr;
        }
        return &rows_[static_cast<std::size_t>(index.row())];
    }

    void replaceRows(std::vector<Row> next)
    {
        std::size_t head = 0;
        while (head < rows_.size() && head < next.size() && rows_[head].sameRecord(next[head])) {
            ++head;
        }
        std::size_t tail = 0;
        while (tail < rows_.size() - head && tail < next.size() - head &&
               rows_[rows_.size() - 1 - tail].sameRecord(next[next.size() - 1 - tail])) {
            ++tail;
        }
        if (rows_.size() - head - tail > 0) {
            beginRemoveRows(QModelIndex(), static_cast<int>(head), static_cast<int>(rows_.size() - tail - 1));
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(head), rows_.end() - static_cast<std::ptrdiff_t>(tail));
            endRemoveRows();
        }
        if (next.size() - head - tail > 0) {
            beginInsertRows(QModelIndex(), static_cast<int>(head), static_cast<int>(next.size() - tail - 1));
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(head),
                         next.begin() + static_cast<std::ptrdiff_t>(head), next.end() - static_cast<std::ptrdiff_t>(tail));
            endInsertRows();
        }
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            if (!(rows_[row] == next[row])) {
                rows_[row] = std::move(next[row]);
                const QModelIndex changed = index(static_cast<int>(row));
                Q_EMIT dataChanged(changed, changed);
            }
        }
    }

private:
    std::vector<Row> rows_;
};

}  // namespace tandrel
