#include "display/DisplayTable.h"

namespace vestrel {

int TDisplayTable::ViewerColumnCount() const {
    int n = 0;
    while (n < ColumnCount() && Column(n).InViewer) ++n;
    return n;
}

int TDisplayTable::ColumnByJsonKey(std::string_view key) const {
    for (int c = 0; c < ColumnCount(); ++c)
        if (Column(c).JsonKey == key) return c;
    return -1;
}

int TDisplayTable::ColumnByTitle(std::string_view title) const {
    for (int c = 0; c < ColumnCount(); ++c)
        if (Column(c).Title == title) return c;
    return -1;
}

}  // namespace vestrel
