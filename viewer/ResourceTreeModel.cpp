/*
 * Presents the reader's flat resource list as a two-level tree. SetReader groups the resource
 * indices by type in one pass, and index, parent and rowCount then answer from those groups
 * without any node objects. The level and the parent are held in an index's internal id: row 2
 * under type row 0 has id 1. Resource names are fetched from the reader on request, so the reader
 * must stay alive until SetReader is given another one or null.
 */
#include "ResourceTreeModel.h"

#include <QHash>
#include <string>

#include "Orvane_PE.h"

namespace vestrel::viewer {

// A type node's internal id is 0; a resource node's is its type's row plus one.

void TResourceTreeModel::SetReader(const TPEReader* reader) {
    // Views drop their old indexes between this call and endResetModel, so the groups may be
    // rebuilt freely in between.
    beginResetModel();
    reader_ = reader;
    types_.clear();
    if (reader) {
        QHash<QString, std::size_t> byType;
        std::string lastName;
        std::size_t last = SIZE_MAX;
        for (std::int32_t i = 0; i < reader->ResourceCount(); ++i) {
            const TResourceItem item = reader->Resources(i);
            // A run of items with the same type name skips the case folding and the lookup.
            // SIZE_MAX means that no type has been met yet.
            if (last == SIZE_MAX || item.TypeName != lastName) {
                const QString name = QString::fromStdString(item.TypeName);
                const QString key = name.toCaseFolded();
                auto at = byType.find(key);
                if (at == byType.end()) {
                    at = byType.insert(key, types_.size());
                    // The spelling met first becomes the label: "Abc" followed by "ABC" gives one
                    // type named "Abc".
                    types_.push_back({name, {}});
                }
                last = at.value();
                lastName = item.TypeName;
            }
            types_[last].Items.push_back(i);
        }
    }
    endResetModel();
}

int TResourceTreeModel::ResourceIndex(const QModelIndex& node) const {
    if (!node.isValid()) return -1;
    if (node.internalId() == 0) {
        const Type& t = types_[static_cast<std::size_t>(node.row())];
        return t.Items.empty() ? -1 : t.Items.front();
    }
    // Rows are not range-checked, so the node must come from this model since its last reset.
    return types_[static_cast<std::size_t>(node.internalId() - 1)]
        .Items[static_cast<std::size_t>(node.row())];
}

QModelIndex TResourceTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0 || row >= rowCount(parent)) return {};
    if (!parent.isValid()) return createIndex(row, 0, quintptr{0});
    return createIndex(row, 0, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex TResourceTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    // A resource with id 3 belongs to the type in row 2.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
}

int TResourceTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(types_.size());
    // Resources are leaves.
    if (parent.internalId() != 0) return 0;
    return static_cast<int>(types_[static_cast<std::size_t>(parent.row())].Items.size());
}

int TResourceTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TResourceTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !reader_) return {};
    if (role == ResourceIndexRole) return ResourceIndex(index);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    if (index.internalId() == 0) return types_[static_cast<std::size_t>(index.row())].Name;
    const int i = ResourceIndex(index);
    if (i < 0 || i >= reader_->ResourceCount()) return {};
    return QString::fromStdString(reader_->Resources(i).Name);
}

}  // namespace vestrel::viewer
