// The resource browser's tree: types, then the resources of each type, over the reader's list.
// Nothing is copied per resource but its index: a node's text is read from the reader when the
// view shows it, so a file with millions of resources opens as fast as one with a few.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <cstdint>
#include <vector>

namespace vestrel {
class TPEReader;
}

namespace vestrel::viewer {

// The role that gives a node's resource index (a type node: its first resource).
inline constexpr int ResourceIndexRole = Qt::UserRole;

class TResourceTreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TResourceTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

    // Types appear in the order of their first resource, resources in list order; a type's
    // node is found again without regard to case. Null empties the tree.
    void SetReader(const TPEReader* reader);

    // The resource index of a node (a type: its first resource), -1 for none.
    int ResourceIndex(const QModelIndex& node) const;
    // True for a resource's node (not a type's).
    static bool IsResource(const QModelIndex& node) { return node.isValid() && node.internalId() != 0; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Type {
        QString Name;
        std::vector<std::int32_t> Items;
    };
    const TPEReader* reader_ = nullptr;
    std::vector<Type> types_;
};

}  // namespace vestrel::viewer
