// The version resource of a file. The reader owns one per open file; until the version block
// decoder lands it only records what it was bound to.
#pragma once

#include <string>

#include "core/ByteView.h"

namespace vestrel {

class TVersionInformation {
public:
    explicit TVersionInformation(ByteView view) : view_(view) {}
    // Giving the file name makes the object read the file's version resource.
    void SetFileName(const std::string& name) { fileName_ = name; }
    const std::string& FileName() const { return fileName_; }
    bool Valid() const { return valid_; }

private:
    ByteView view_;
    std::string fileName_;
    bool valid_ = false;
};

}  // namespace vestrel
